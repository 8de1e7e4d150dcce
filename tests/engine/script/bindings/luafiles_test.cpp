// Paths, files, asset bundles, the asset store and time stamps as scripts use them: results, the
// failures that reach the script (saves included), and paths that would lead out of their folder.
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/script/bindings/luabindtestsupport.h"
#include "utils/kvdatetime.h"
#include "utils/kvfile.h"

using BindTest::ArgumentError;
using BindTest::ExpectCases;
using LuaTest::ErrorOf;
using LuaTest::Eval;

namespace {

// A state whose global `dir` names an empty folder of this test inside the per-user data folder.
class LuaFilesTest : public testing::Test {
protected:
    // Each test gets its own folder, named after the running test, so files saved by one cannot
    // change the listings of another. Nothing removes the folder afterwards: its contents stay on
    // disk until the next run of the same test.
    void SetUp() override
    {
        // Scripts may only name places inside the working folder or the per-user data folder, so
        // the test folder has to lie below the latter. Elsewhere the file calls would fail with
        // the "leads out of its folder" error.
        dir = std::filesystem::path(Kelvane::File::GetPersistentDataPath().Str()) / "luafiles" /
              testing::UnitTest::GetInstance()->current_test_info()->name();
        // Emptying comes before creating because files of an earlier run would upset the exact
        // listings and the checks that a path does not exist. On a folder that is not there yet,
        // remove_all does nothing and raises no error.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Lua copies the text it is given, so the temporary string may end with this statement.
        lua_pushstring(L, dir.string().c_str());
        lua_setglobal(L, "dir");
    }

    // GoogleTest builds a new fixture for each test, so globals set by one test's scripts are not
    // seen by the next.
    BindTest::State L;
    // The same folder as the global `dir`, kept for checks made from C++ without the bindings
    // under test.
    std::filesystem::path dir;
};

} // namespace

// These functions work on text alone: none of the named paths is created here, so the test needs
// no folder.
TEST(LuaPath, TextFunctionsFixJoinAndSplitPaths)
{
    BindTest::State L;
    // Each row holds a chunk and its results joined by commas, an empty string showing as nothing:
    // "a/b,/a,," is four results, the last two empty. Backslashes are escaped twice, once for C++
    // and once for Lua, so four in the source are one in the path. The joins also fix that an
    // empty part adds no separator, while a part that is itself "/" is kept, giving "a//c".
    ExpectCases(L, {
        {"return Path.fix('\\\\a\\\\\\\\b\\\\'), Path.fix('//a'), Path.fix(''), Path.fix(nil)", "a/b,/a,,"},
        {"return Path.join('', ''), Path.join('a\\\\', ''), Path.join('a', 'b'), Path.join('a', '', 'c')", ",a,a/b,a/c"},
        {"return Path.join('a', 'b', '', 'd'), Path.join('a', 'b', 'c', 'd'), Path.join('a', '/', 'c')",
         "a/b/d,a/b/c/d,a//c"},
        {"return Path.join('/root', 'b', 'c', 'd')", "/root/b/c/d"},
        {"return Path.getExtension('dir.old/file'), Path.getExtension('a/b'), Path.getExtension('x.tar.gz')",
         ".old/file,,.gz"},
        {"return Path.getFileName('a\\\\b.txt'), Path.getFileName('file'), Path.getFileName('')", "b.txt,file,"},
        {"return Path.getFileNameWithoutExtension('dir/archive.tar.gz'), Path.getFileNameWithoutExtension('dir/x')",
         "archive.tar,x"},
        {"return Path.getParentDirectory('a/b/c/'), Path.getParentDirectory('file')", "a/b,"},
        {"return Path.getRelativePath('', 'a\\\\b'), Path.getRelativePath('a', 'a'), Path.getRelativePath('a', 'ab/c'), "
         "Path.getRelativePath('a', 'a/b/c')",
         "a/b,,,b/c"},
        {"return Path.isRelativePath('a/b', 'a/b/c'), Path.isRelativePath('a/b', 'a/b'), "
         "Path.isRelativePath('a/b', 'a/bc')",
         "true,true,false"},
        // A ".." that climbs out of the base is not below it.
        {"return Path.isRelativePath('a', 'a/../b'), Path.getRelativePath('a', 'a/../../b')", "false,"},
    });
    // ArgumentError takes the function's name, the argument's position, the type found and the
    // type expected. "[no object]" as the type found stands for an argument that was left out:
    // join needs at least two.
    EXPECT_EQ(ErrorOf(L, "Path.join('a')"), ArgumentError("join", 2, "[no object]", "string"));
    EXPECT_EQ(ErrorOf(L, "Path.fix({})"), ArgumentError("fix", 1, "table", "string"));
}

// The byte order of a save and the rules of the listings are checked through the script first,
// then one file is read again from C++.
TEST_F(LuaFilesTest, FilesAreSavedReadListedAndTimed)
{
    // The rows build on each other and must keep their order: a.txt of the first is tested, listed
    // and timed by later ones. In saveBytes the offset counts from 0, so offset 1 and count 3 of
    // the bytes 1 to 5 save 2, 3, 4. In getAllFiles the third argument drops the extension and the
    // fifth enters subfolders, hence "sub/d". That list is sorted before it is compared, so the
    // test does not depend on the order of the folder. Making "sub" twice is no error, and
    // ".hidden" is not listed.
    ExpectCases(L, {
        {"return File.saveString(dir .. '/a.txt', 'hello'), File.readAsString(dir .. '/a.txt')", "hello,hello"},
        {"return File.saveString(dir .. '/empty.txt'), #File.readAsString(dir .. '/empty.txt')", ",0"},
        {"local b = Bytes() b:add(1) b:add(0) b:add(255) return File.saveBytes(dir .. '/b.bin', b), "
         "tostring(File.readAsBytes(dir .. '/b.bin'))",
         "true,(3)[1, 0, 255]"},
        {"local b = Bytes() for i = 1, 5 do b:add(i) end return File.saveBytes(dir .. '/c.bin', b, 1, 3), "
         "tostring(File.readAsBytes(dir .. '/c.bin'))",
         "true,(3)[2, 3, 4]"},
        {"return File.isPathExist(dir .. '/a.txt'), File.isPathExist(dir .. '/none'), File.isPathExist(dir)",
         "true,false,true"},
        {"File.makeFolder(dir .. '/sub') File.makeFolder(dir .. '/sub') File.makeFolder(dir .. '/.hidden') "
         "File.saveString(dir .. '/sub/d.txt', 'x') File.saveString(dir .. '/sub/e.png', 'x') "
         "return table.concat(File.getAllSubFolders(dir), ','), File.getAllSubFolders(dir, true)[1] == dir .. '/sub'",
         "sub,true"},
        {"local t = File.getAllFiles(dir, 'txt', true, false, true) table.sort(t) return table.concat(t, ',')",
         "a,empty,sub/d"},
        {"local t = File.getAllFiles(dir .. '/sub', '.png', false) return #t, t[1]", "1,e.png"},
        {"return #File.getAllFiles(dir .. '/none', ''), #File.getAllSubFolders(dir .. '/none')", "0,0"},
        {"local t = File.getLastWriteTime(dir .. '/a.txt') return tolua.type(t), FileTimeType() < t, "
         "t:toDateTime() > DateTime.new()",
         "FileTimeType,true,true"},
        {"File.openFolderWindow(dir .. '/none') return 1", "1"},
    });
    // Read without the binding, so that a fault shared by saving and reading could not hide
    // itself.
    EXPECT_EQ(KvTest::ReadAll(dir / "a.txt"), "hello");
    // A byte range outside the array is refused before anything is written.
    EXPECT_EQ(ErrorOf(L, "local b = Bytes() b:add(1) File.saveBytes(dir .. '/r.bin', b, 1, 1)"),
              "invalid vector<T> subscript");
    // Opening the file before checking the range would leave an empty r.bin behind although the
    // call failed.
    EXPECT_FALSE(std::filesystem::exists(dir / "r.bin"));
}

// Failures come in two forms: the saves return a failure value and the reason, so a script can go
// on, while reading, timing and making folders raise an error.
TEST_F(LuaFilesTest, FailuresReachTheScriptAndSavesReturnTheirs)
{
    // The capture has to exist before the first failing save, since the log is searched further
    // down.
    LuaTest::LogCapture log;
    // The folder "missing" is never created, so a save below it cannot succeed. The text is built
    // once because the messages must repeat the full path.
    const std::string missing = (dir / "missing" / "x").string();
    // The save's failure comes back besides the log line: no text, false, and the reason.
    EXPECT_EQ(Eval(L, "return File.saveString(dir .. '/missing/x', 'text')"), "nil,Cannot save file path: " + missing);
    // A successful saveString returns the text, so its failure is nil; saveBytes returns true, so
    // its failure is false.
    EXPECT_EQ(Eval(L, "return File.saveBytes(dir .. '/missing/x', Bytes())"), "false,Cannot save file path: " + missing);
    // An empty bundle will do: it is the path that fails, as the next save of an empty bundle to a
    // valid path shows.
    EXPECT_EQ(Eval(L, "return AssetBundle.new():saveToFileSystem(dir .. '/missing/x')"),
              "false,Cannot save file path: " + missing);
    // Taking only the first result into a local keeps this check to the success value, whatever
    // else the call may return.
    EXPECT_EQ(Eval(L, "local ok = AssetBundle.new():saveToFileSystem(dir .. '/bundle.bin') return ok"), "true");
    // Returning the reason does not replace the log line; both carry the same text.
    EXPECT_TRUE(log.Contains("Cannot save file path: " + missing));
    // A missing file is an error here, whereas AssetManager.readAsString gives an empty text for a
    // missing asset.
    EXPECT_EQ(ErrorOf(L, "File.readAsString(dir .. '/none.txt')"), "Cannot read string form file: " + (dir / "none.txt").string());
    EXPECT_EQ(ErrorOf(L, "File.readAsBytes(dir .. '/none.txt')"), "Cannot read bytes form file: " + (dir / "none.txt").string());
    // Only the fixed start of the message is looked for; the rest is left open.
    EXPECT_NE(ErrorOf(L, "File.getLastWriteTime(dir .. '/none.txt')").find("Cannot get last write time from: "),
              std::string::npos);
    // makeFolder makes one level only: the parent "missing" does not exist, so the call fails
    // instead of creating both.
    EXPECT_EQ(ErrorOf(L, "File.makeFolder(dir .. '/missing/x')"), "Cannot make folder path: " + missing);
    // A wrong argument raises an error even in a function that returns its save failures, because
    // the argument check comes before the save.
    EXPECT_EQ(ErrorOf(L, "File.saveBytes(dir .. '/x', nil)"), ArgumentError("saveBytes", 2, "nil", "value"));
}

// The list covers relative paths that climb out, absolute paths, and a path that starts in the
// permitted folder and climbs out from there. A new script function that takes a path to the file
// system or the asset store belongs in it too.
TEST_F(LuaFilesTest, PathsThatLeadOutOfTheirFolderAreRefused)
{
    // Each call names a place outside the working folder and the per-user data folder.
    const char* const refused[] = {
        "File.readAsString('../outside.txt')",
        "File.saveString('a/../../outside.txt', 'x')",
        "File.saveString('/tmp/luafiles-outside.txt', 'x')",
        "File.saveBytes(dir .. '/../../../../../../../../../../tmp/x', Bytes())",
        "File.isPathExist('..')",
        "File.makeFolder('../made')",
        "File.getAllFiles('..', '')",
        "File.getAllSubFolders('/')",
        "File.getLastWriteTime('/etc/hostname')",
        "File.openFolderWindow('..')",
        "AssetBundle.new():loadFromFileSystem('/etc/hostname')",
        "AssetBundle.new():saveToFileSystem('../bundle.bin')",
        "AssetManager.readAsString('../secret.txt')",
        "AssetManager.readAsBytes('a/../../secret.txt')",
        "AssetManager.isPathExist('..')",
        "AssetManager.getLastWriteTime('../x')",
        "AssetManager.getAllFiles('../', '')",
        "AssetManager.getAllSubFolders('a/../..')",
        "AssetManager.genPackFromSource('/etc', 'x', '')",
        "AssetManager.genPackFromSource(dir, 'x', '../root')",
        "Audio.loadSoundEffectFromFileSystem('../sound.wav')",
        "Audio.loadMusicEffectFromFileSystem('/etc/hostname')",
    };
    // The chunks share one state, so a refusal must also leave it fit to run the next one.
    for (const char* code : refused) {
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the message begins with the text. The offending path that follows differs from
        // row to row. With no error, or another one, the search gives npos and the chunk is
        // printed.
        EXPECT_EQ(ErrorOf(L, code).rfind("Path leads out of its folder: ", 0), 0u) << code;
    }
    // The error alone would not show that the refusal came before the write, so the target of the
    // third row is looked up on disk.
    EXPECT_FALSE(std::filesystem::exists("/tmp/luafiles-outside.txt"));
    // Paths that stay inside are used as given: ".." that does not climb out, relative paths and
    // the per-user data folder.
    EXPECT_EQ(Eval(L, "File.makeFolder(dir .. '/x') return File.isPathExist('a/../b'), File.isPathExist(dir .. '/x/..'), "
                      "AssetManager.isPathExist('a/../none')"),
              "false,true,false");
}

// A bundle is a tree of files in memory. The rows cover lookup, listing, byte ranges, cloning and
// the way to disk and back; the errors follow.
TEST_F(LuaFilesTest, AssetBundlesHoldFilesInFoldersAndTravelThroughDisk)
{
    // Apart from the row that saves to disk, the rows need nothing but bundles made in the row
    // itself. The listing takes folder, extension, whether to drop the extension (the default),
    // whether to put the folder in front, and whether to enter subfolders: ('a', '', true, true)
    // gives "a/b". Subfolders come back sorted, "1,2", although 2 was added first. Changing the
    // clone and clearing the source leave each other alone, and loading replaces the earlier
    // contents, so "old" is gone.
    ExpectCases(L, {
        {"local b = AssetBundle.new() b:addFileData('a/b.txt', 'hi') "
         "return b:isFolderExist('a'), b:isFolderExist(''), b:isFileExist('a'), b:isFileExist('a\\\\b.txt'), "
         "b:getFileString('a\\\\b.txt')",
         "true,true,false,true,hi"},
        {"local b = AssetBundle() b:addFileData('a/b.txt', 'hi') "
         "return b:getAllFiles('a', 'txt')[1], b:getAllFiles('a', '.txt')[1], b:getAllFiles('a', 'txt', false)[1], "
         "b:getAllFiles('a', '', true, true)[1], b:getAllFiles('', '', false, false, true)[1], "
         "#b:getAllFiles('none', '')",
         "b,b,b.txt,a/b,a/b.txt,0"},
        {"local b = AssetBundle() b:addFileData('x/2/f', '') b:addFileData('x/1/f', '') "
         "return table.concat(b:getAllSubFolders('x'), ','), table.concat(b:getAllSubFolders('x', true), ','), "
         "#b:getAllSubFolders(), #b:getAllSubFolders(nil)",
         "1,2,x/1,x/2,1,1"},
        {"local bytes = Bytes() for i = 0, 5 do bytes:add(i) end local b = AssetBundle() "
         "b:addFileData('all', bytes) b:addFileData('part', bytes, 2, 3) "
         "return tostring(b:getFileBytes('all')), tostring(b:getFileBytes('part'))",
         "(6)[0, 1, 2, 3, 4, 5],(3)[2, 3, 4]"},
        // A zero byte ends the text, not the bytes.
        {"local bytes = Bytes() bytes:add(65) bytes:add(0) bytes:add(66) local b = AssetBundle() "
         "b:addFileData('z', bytes) return b:getFileString('z'), b:getFileBytes('z').count",
         "A,3"},
        {"local a = AssetBundle() a:addFileData('f', 'one') local c = AssetBundle.clone(a) c:addFileData('g', 'two') "
         "a:clear() return c:getFileString('f'), c:isFileExist('g'), a:isFileExist('f'), a:isFolderExist('')",
         "one,true,false,true"},
        {"local a = AssetBundle() a:addFileData('d/f.txt', 'saved') a:saveToFileSystem(dir .. '/b.bundle') "
         "local b = AssetBundle() b:addFileData('old', 'x') b:loadFromFileSystem(dir .. '/b.bundle') "
         "return b:getFileString('d/f.txt'), b:isFileExist('old')",
         "saved,false"},
        {"local a = AssetBundle() a:addFileData('f', 'x') a:freeMemory() return a:isFileExist('f')", "false"},
    });
    // A path can be added once; the second add raises an error instead of replacing the data.
    EXPECT_EQ(ErrorOf(L, "local b = AssetBundle() b:addFileData('f', 'x') b:addFileData('f', 'y')"),
              "Cannot add file, file path is exist: f");
    EXPECT_EQ(ErrorOf(L, "AssetBundle():getFileString('none')"), "Cannot read file, file path is not exist: none");
    EXPECT_EQ(ErrorOf(L, "AssetBundle():getFileBytes('none')"), "Cannot read file, file path is not exist: none");
    // The range is checked against the array: offset 0 and count 1 already reach past an empty
    // one.
    EXPECT_EQ(ErrorOf(L, "AssetBundle():addFileData('f', Bytes(), 0, 1)"), "invalid vector<T> subscript");
    // In a method call the bundle itself is argument 1, so the folder is argument 2. Here nil is
    // refused, while getAllSubFolders takes nil like an argument left out.
    EXPECT_EQ(ErrorOf(L, "AssetBundle():getAllFiles(nil, '')"), ArgumentError("getAllFiles", 2, "nil", "string"));
    // A number is not taken for a boolean, although Lua treats 1 as true in a condition.
    EXPECT_EQ(ErrorOf(L, "AssetBundle():getAllSubFolders('', 1)"), ArgumentError("getAllSubFolders", 3, "number", "boolean"));
    EXPECT_EQ(ErrorOf(L, "AssetBundle.new(1)"), ArgumentError("new", 1, "number", "[no object]"));
    // A missing file is loaded as zero bytes, so the failure shows up only when the stream is
    // asked for its first 4 bytes: count 0, size 4.
    EXPECT_EQ(ErrorOf(L, "AssetBundle():loadFromFileSystem(dir .. '/none')"), "ByteStream.GetBatch() overflow! (count=0, size=4)");
}

// Asset reads differ from File's: a missing asset gives an empty text, no bytes and the default
// time, so scripts must use isPathExist to tell a missing asset from an empty one.
TEST(LuaAssetManager, ScriptsReadTheAssetStoreAndMissingAssetsAreEmpty)
{
    // Declared before the state and therefore destroyed after it, so the files outlive any script
    // that reads them.
    LuaTest::ScriptFiles files;
    files.Write("luaassets/one.txt", "first");
    files.Write("luaassets/two.json", "{}");
    files.Write("luaassets/inner/three.txt", "third");
    BindTest::State L;
    // A path with backslashes finds the same asset, whose text "first" is 5 bytes long. The lists
    // are compared without sorting, so the store has to return them in this order. The first list
    // leaves out three.txt, since subfolders are entered only when the fifth argument is true.
    ExpectCases(L, {
        {"return AssetManager.readAsString('luaassets/one.txt'), AssetManager.readAsBytes('luaassets\\\\one.txt').count",
         "first,5"},
        {"return AssetManager.readAsString('luaassets/none'), AssetManager.readAsBytes('luaassets/none').count", ",0"},
        {"return AssetManager.isPathExist('luaassets/one.txt'), AssetManager.isPathExist('luaassets/none')", "true,false"},
        {"return table.concat(AssetManager.getAllFiles('luaassets', 'txt'), ','), "
         "table.concat(AssetManager.getAllFiles('luaassets', '', false, true, true), ',')",
         "one,luaassets/inner/three.txt,luaassets/one.txt,luaassets/two.json"},
        {"return table.concat(AssetManager.getAllSubFolders('luaassets', true), ',')", "luaassets/inner"},
        {"return AssetManager.getLastWriteTime('luaassets/one.txt') > FileTimeType(), "
         "AssetManager.getLastWriteTime('luaassets/none') == FileTimeType()",
         "true,true"},
        {"return AssetManager.genPackFromSource(App.persistentDataPath, 'none', '')", ""},
    });
}

// The default values are compared first, then a stopwatch is timed across two script calls.
TEST(LuaTimeValues, DatesFileTimesAndStopwatches)
{
    BindTest::State L;
    // Taking the text from the engine checks that a default DateTime is time 0 without fixing the
    // format here.
    const std::string epoch = Kelvane::DateTime(0).ToString().Str();
    // A default FileTimeType lies before a default DateTime once converted, so the two zero points
    // are not the same moment.
    ExpectCases(L, {
        {"return tostring(DateTime.new()), tostring(DateTime()), tostring(FileTimeType:new_local():toDateTime() < "
         "DateTime())",
         epoch + "," + epoch + ",true"},
        {"local a, b = DateTime.new(), DateTime:new_local() return a == b, a < b, a <= b, a > b, a >= b",
         "true,false,true,false,true"},
        {"local a, b = FileTimeType(), FileTimeType:new() return a == b, a < b, a <= b, tostring(a) == "
         "tostring(a:toDateTime())",
         "true,false,true,true"},
    });
    // `watch` is a global so that it survives until the next Eval, and it must be created before
    // the pause, since its time runs from creation.
    EXPECT_EQ(Eval(L, "watch = TimeDiff.new() return tolua.type(watch), tolua.type(TimeDiff()), "
                      "tolua.type(TimeDiff:new_local())"),
              "TimeDiff,TimeDiff,TimeDiff");
    // sleep_for waits at least the time asked, so the first diff is expected from 25 ms, with 5 ms
    // to spare for rounding, up to 5000 ms for a busy machine. The second must stay below 25 ms,
    // which it could not if the first diff had not restarted the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The first diff is the time since creation, the next the time since the first.
    EXPECT_EQ(Eval(L, "local a = watch:diff() local b = watch:diff() return a >= 25 and a < 5000, b >= 0 and b < 25"),
              "true,true");
    // The colon passes the class itself as argument 1, and `new` takes none here.
    // FileTimeType:new() with a colon is accepted, as a row above shows.
    EXPECT_EQ(ErrorOf(L, "DateTime:new()"), ArgumentError("new", 1, "class DateTime", "[no object]"));
    EXPECT_EQ(ErrorOf(L, "TimeDiff.new(1)"), ArgumentError("new", 1, "number", "[no object]"));
    // Calling the operator by its registered name takes the number straight to the binding's own
    // check; the right operand is argument 2.
    EXPECT_EQ(ErrorOf(L, "return FileTimeType()['.lt'](FileTimeType(), 1)"),
              ArgumentError(".lt", 2, "number", "const FileTimeType"));
    EXPECT_EQ(ErrorOf(L, "TimeDiff:new()"), ArgumentError("new", 1, "class TimeDiff", "[no object]"));
    // A missing self has its own message, which names the function 'Diff', not the script's
    // `diff`.
    EXPECT_EQ(ErrorOf(L, "TimeDiff.diff(nil)"), "invalid 'self' in function 'Diff'");
}
