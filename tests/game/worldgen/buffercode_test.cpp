// The statement language: tokens, operands, expressions and their conversions, the byte code the
// compiler emits, the jumps of if / elseif / else / endif, the interpreter and the faults that
// must be refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/kvscriptnotify.h"
#include "utils/kvexception.h"
#include "worldgen/buffercode.h"
#include "worldgen/noise.h"

using GeneratorNS::BufferCode;
using Cmd = BufferCode::Cmd;

namespace {

// Flattens the tokenizer's result to plain strings, so that a test can compare a whole token list
// with a vector of literals in one check.
std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> out;
    for (const auto& t : BufferCode::Tokenize(text)) out.push_back(t.Str());
    return out;
}

// Compiles, runs once at unit (x, y) of chunk (0, 0), and gives the code back.
struct Program {
    BufferCode code;
    Noise noise;
    // Compiling and running both happen in the constructor, so the getters below read what a
    // single unit left behind. The chunk origin is (0, 0) and the noise gets no seed here, so a
    // program whose result depends on a seed needs its own BufferCode and Noise. A compile error
    // leaves the constructor as an exception.
    explicit Program(const std::string& text, int x = 0, int y = 0)
    {
        code.CompileCode(text);
        code.RunArea(x, y, 1, 1, 0, 0, noise);
    }
    // EXPECT_NE records a failure but does not stop the test, so the pointer still has to be
    // tested before each use. After a failure for a missing variable the getter returns 0, which a
    // case expecting 0 would match; the recorded failure is what counts. The type check catches a
    // variable that was declared as a double.
    int Int(const char* name) const
    {
        const BufferCode::Var* v = code.FindVar(name);
        EXPECT_NE(v, nullptr) << name;
        EXPECT_EQ(v ? v->type : -1, BufferCode::Var::INT) << name;
        return v ? v->value.i : 0;
    }
    // Counterpart of Int for doubles. An int variable is reported as a failure here even when its
    // number is right, so the cases that expect 3.0 from 7 / 2 also prove the conversion on
    // assignment.
    double Double(const char* name) const
    {
        const BufferCode::Var* v = code.FindVar(name);
        EXPECT_NE(v, nullptr) << name;
        EXPECT_EQ(v ? v->type : -1, BufferCode::Var::DOUBLE) << name;
        return v ? v->value.d : 0.0;
    }
};

// Turns the outcome of a compile into a string, so that good and bad programs fit one table. The
// marker "<compiled>" stands for success, and a program that compiles unexpectedly shows up as a
// readable mismatch instead of a missing exception.
std::string CompileError(const std::string& text)
{
    BufferCode code;
    try {
        code.CompileCode(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<compiled>";
}

// Builds an expected command. The defaults are the values the compiler leaves in fields an
// operation does not use: -1 for the indexes, the constant and the jumps, 0 for the call. Commands
// are compared as a whole, so a stray value in an unused field fails a test too.
Cmd Make(int32_t op, int32_t varIndex = -1, int32_t iconst = -1, int32_t falseJump = -1, int32_t next = -1,
         int32_t call = 0)
{
    Cmd c(op);
    c.varIndex = varIndex;
    c.iconst = iconst;
    c.falseJump = falseJump;
    c.next = next;
    c.call = call;
    return c;
}

// A minus sign is a token of its own even directly before a digit, so "-1" gives "-" and "1". The
// language has no negative literals as a result, which is why programs in these tests write 0 -
// 2.9. Case is kept, and text made only of blanks gives no token at all.
TEST(BufferCodeTest, TokensSplitAtOperatorsAndKeepTwoCharacterOnesWhole)
{
    EXPECT_EQ(Tokens("int a=-1;"), (std::vector<std::string>{"int", "a", "=", "-", "1", ";"}));
    EXPECT_EQ(Tokens("if(a>=b)then"), (std::vector<std::string>{"if", "(", "a", ">=", "b", ")", "then"}));
    EXPECT_EQ(Tokens("a==b!=c<=d\t\r\nx"), (std::vector<std::string>{"a", "==", "b", "!=", "c", "<=", "d", "x"}));
    EXPECT_EQ(Tokens("   "), std::vector<std::string>{});
    EXPECT_EQ(Tokens("If THEN"), (std::vector<std::string>{"If", "THEN"}));
}

// A name is looked up among the variables first, so after int 5 = 9 the text 5 reads 9, and true
// can be redefined in the same way. Only then is it read as a constant: true counts 1, so true +
// true is 2, and the unknown foo counts 0, so foo + 1 is 1. A number too large for an int stops at
// 2147483647.
TEST(BufferCodeTest, OperandsAreVariablesBeforeConstants)
{
    struct Case {
        const char* text;
        const char* var;
        bool isDouble;
        double value;
    };
    const Case cases[] = {
        {"double v = 2.5;", "v", true, 2.5},     {"double v = 2.5f;", "v", true, 2.5},
        {"double v = 2.;", "v", true, 2.0},      {"int v = 1f;", "v", false, 1},
        {"int v = 1.2.3;", "v", false, 1},       {"int v = foo + 1;", "v", false, 1},
        {"int v = true + true;", "v", false, 2}, {"int v = false;", "v", false, 0},
        {"int true = 5; int v = true;", "v", false, 5},
        {"int 5 = 9; int v = 5;", "v", false, 9},
        {"int v = 99999999999;", "v", false, 2147483647},
    };
    for (const Case& c : cases) {
        Program p(c.text);
        if (c.isDouble) EXPECT_EQ(p.Double(c.var), c.value) << c.text;
        else EXPECT_EQ(p.Int(c.var), static_cast<int>(c.value)) << c.text;
    }
}

// The type of an operation follows its operands and not the target: 7 / 2 is divided as ints and
// gives 3 even for a double variable, while 7 / 2.0 gives 3.5. The assignment converts last and
// cuts towards zero, so 0 - 2.9 becomes -2.
TEST(BufferCodeTest, ExpressionsFollowPrecedenceTypesAndConversions)
{
    struct Case {
        const char* text;
        bool isDouble;
        double value;
    };
    // Some rows pin an order. 8 - 2 - 1 is 5 because equal operators group from the left; from the
    // right it would be 7. In 10 - 2 * 3 > 3 == 1 the steps are 6, 4, 4 > 3 = 1 and 1 == 1 = 1.
    // Others pin edge cases: int division by zero gives 0, the smallest int divided by -1 stays
    // itself, 2147483647 + 1 wraps round, and 1e3 reads as 1 because the exponent is not
    // understood.
    const Case cases[] = {
        {"int v = 7 / 2;", false, 3},          {"double v = 7 / 2;", true, 3.0},
        {"double v = 7 / 2.0;", true, 3.5},    {"int v = 2.9;", false, 2},
        {"int v = 0 - 2.9;", false, -2},       {"int v = 1 + 2 * 3;", false, 7},
        {"int v = (1 + 2) * 3;", false, 9},    {"int v = 8 - 2 - 1;", false, 5},
        {"int v = 1 < 2 and 3 < 4;", false, 1}, {"int v = 1 < 2 and 3 > 4;", false, 0},
        {"int v = 0 or 0.5;", false, 0},       {"int v = 2 or 0;", false, 1},
        {"int v = 1.5 and 2.5;", false, 1},    {"double v = 1.5 * 2;", true, 3.0},
        {"int v = 1.5 < 2;", false, 1},        {"double v = (1 + 2.5) * (2 - 0.5);", true, 5.25},
        {"int v = 10 - 2 * 3 > 3 == 1;", false, 1},
        {"int v = 7 / 0;", false, 0},          {"int v = (0 - 2147483647 - 1) / (0 - 1);", false, -2147483647.0 - 1},
        {"int v = 2147483647 + 1;", false, -2147483647.0 - 1},
        {"int v = 1e3;", false, 1},            {"int v = (0 - 1.0) / 0.0 < 0;", false, 1},
    };
    for (const Case& c : cases) {
        Program p(c.text);
        if (c.isDouble) EXPECT_EQ(p.Double("v"), c.value) << c.text;
        else EXPECT_EQ(p.Int("v"), static_cast<int>(c.value)) << c.text;
    }
    // A bool is an int holding 0 or 1; a double condition truncates (0.5 is false).
    Program b("bool b = xi > 3;", 5, 0);
    EXPECT_EQ(b.Int("b"), 1);
    Program f("int a = 0; if 0.5 then a = 1; endif");
    EXPECT_EQ(f.Int("a"), 0);
    // NaN compares unequal to itself.
    Program n("double z = 0.0; double q = z / z; int e = q == q; int ne = q != q; int lt = q < 1;");
    // Only int division guards against a zero divisor. The double division 0.0 / 0.0 goes through
    // and yields NaN, for which == and < give 0 and != gives 1.
    EXPECT_TRUE(std::isnan(n.Double("q")));
    EXPECT_EQ(n.Int("e"), 0);
    EXPECT_EQ(n.Int("ne"), 1);
    EXPECT_EQ(n.Int("lt"), 0);
}

// Results alone would not show how a comparison was compiled, so the commands are counted. The
// spelling without spaces matters because a >= taken apart into > and = would no longer be one
// operator.
TEST(BufferCodeTest, ComparisonsCompileToOneCommandWithOrWithoutSpaces)
{
    for (const char* text : {"int a = 1; int b = 2; int c = a >= b;", "int a = 1; int b = 2; int c = a>=b;"}) {
        BufferCode code;
        code.CompileCode(text);
        int ge = 0;
        // The comparison yields a bool, which adds 1 for each matching command and 0 for the rest.
        for (const Cmd& c : code.GetEnvironment().commands) ge += c.op == BufferCode::S_GE_INT;
        EXPECT_EQ(ge, 1) << text;
    }
    BufferCode code;
    // The operands pick the command, so two doubles need S_GE_DOUBLE although the result goes into
    // an int.
    code.CompileCode("double a = 1.0; double b = 2.0; int c = a>=b;");
    int ge = 0;
    for (const Cmd& c : code.GetEnvironment().commands) ge += c.op == BufferCode::S_GE_DOUBLE;
    EXPECT_EQ(ge, 1);
}

// Both arguments are pushed as ints before either is converted, so the first one already lies
// under the second when its conversion comes. TO_DOUBLE_X therefore carries a stack position in
// iconst, counted from 1 at the top: 2 reaches xi and 1 reaches yi. Index 4 in the last command is
// n, the first variable after the four predefined ones.
TEST(BufferCodeTest, ACallConvertsItsArgumentsBelowTheStackTop)
{
    BufferCode code;
    code.CompileCode("double n = perlin2D(xi, yi);");
    const auto& cmds = code.GetEnvironment().commands;
    const std::vector<Cmd> want{
        Make(BufferCode::PUSH_IVAR_I, 0), Make(BufferCode::PUSH_IVAR_I, 1), Make(BufferCode::TO_DOUBLE_X, -1, 2),
        Make(BufferCode::TO_DOUBLE_X, -1, 1), Make(BufferCode::S_CALL, -1, -1, -1, -1, BufferCode::PERLIN_2D),
        Make(BufferCode::POP_F_FVAR, 4),
    };
    // This check has to stop the test, because the loop below indexes the commands by the length
    // of the expected list.
    ASSERT_EQ(cmds.Count(), static_cast<int>(want.size()));
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(cmds[static_cast<int>(i)], want[i]) << i;

    // The call's value is the noise's.
    Noise noise;
    noise.SetSeed(3);
    // The chunk origin is far from zero on purpose. The program passes xi and yi, which stay local
    // to the chunk, so the expected noise is taken at (5, 9) and the origin must not show in it.
    code.RunArea(5, 9, 1, 1, 1024, -2048, noise);
    // A second generator with the same seed supplies the expected value. Asking the first one
    // would raise its call counter, which has to read exactly 1 below.
    Noise same;
    same.SetSeed(3);
    EXPECT_EQ(code.FindVar("n")->value.d, same.Perlin2D(5.0, 9.0));
    EXPECT_EQ(noise.Calls(Noise::PERLIN_2D), 1u);
}

// Calls are accepted in both spellings and can be nested. Halves round away from zero, so
// round(2.5) is 3 and round(0 - 2.5) is -3, while floor(0 - 2.5) is also -3. For h, FLOOR(9.9)
// gives 9 and its root is 3; for i, ROUND(1.4) gives 1, CEIL keeps it and the noise at 0 is added,
// with the int argument converted first.
TEST(BufferCodeTest, EveryBuiltInCallComputesItsValue)
{
    Noise reference;
    reference.SetSeed(11);
    const double p1 = reference.Perlin1D(2.25), p2 = reference.Perlin2D(1.5, 0.25);
    BufferCode code;
    code.CompileCode("double a = floor(0 - 2.5); double b = ceil(2.1); double c = round(2.5); double d = round(0 - 2.5);"
                     "double e = sqrt(16); double f = perlin1D(2.25); double g = PERLIN_2D(1.5, 0.25);"
                     "double h = SQRT(FLOOR(9.9)); double i = CEIL(ROUND(1.4)) + PERLIN_1D(0);");
    Noise noise;
    noise.SetSeed(11);
    code.RunArea(0, 0, 1, 1, 0, 0, noise);
    EXPECT_EQ(code.FindVar("a")->value.d, -3.0);
    EXPECT_EQ(code.FindVar("b")->value.d, 3.0);
    EXPECT_EQ(code.FindVar("c")->value.d, 3.0);
    EXPECT_EQ(code.FindVar("d")->value.d, -3.0);
    EXPECT_EQ(code.FindVar("e")->value.d, 4.0);
    EXPECT_EQ(code.FindVar("f")->value.d, p1);
    EXPECT_EQ(code.FindVar("g")->value.d, p2);
    EXPECT_EQ(code.FindVar("h")->value.d, 3.0);
    EXPECT_EQ(code.FindVar("i")->value.d, 1.0 + reference.Perlin1D(0.0));
    // The dump names the calls by their byte-code names.
    EXPECT_NE(code.GetEnvironment().ToString().find("S_CALL call:PERLIN_1D"), std::string::npos);
}

// A condition that fails jumps to the first command of the next alternative: from 5 to 8, where
// the elseif condition starts, and from 11 to 14, the else body. With xi = 3, 3 > 5 fails and
// leads to 8, 3 > 2 holds, commands 12 and 13 store 2, and the next field of 13 skips the else.
// The else body needs no jump because it ends at the endif anyway.
TEST(BufferCodeTest, TheIfProgramCompilesToSixteenCommandsAndRunsOneBranch)
{
    BufferCode code;
    code.CompileCode("int a = 0; if xi > 5 then a = 1; elseif xi > 2 then a = 2; else a = 3; endif");
    const auto& cmds = code.GetEnvironment().commands;
    using B = BufferCode;
    const std::vector<Cmd> want{
        Make(B::PUSH_ICONST, -1, 0),        Make(B::POP_I_IVAR, 4),   Make(B::PUSH_IVAR_I, 0),
        Make(B::PUSH_ICONST, -1, 5),        Make(B::S_G_INT),         Make(B::S_TEST_N_JUMP, -1, -1, 8),
        Make(B::PUSH_ICONST, -1, 1),        Make(B::POP_I_IVAR, 4),   Make(B::PUSH_IVAR_I, 0),
        Make(B::PUSH_ICONST, -1, 2),        Make(B::S_G_INT),         Make(B::S_TEST_N_JUMP, -1, -1, 14),
        Make(B::PUSH_ICONST, -1, 2),        Make(B::POP_I_IVAR, 4),   Make(B::PUSH_ICONST, -1, 3),
        Make(B::POP_I_IVAR, 4),
    };
    ASSERT_EQ(cmds.Count(), 16);
    for (int i = 0; i < 16; ++i) {
        Cmd expected = want[static_cast<size_t>(i)];
        // Each finished branch leaves for the endif (16) through its last command's next field.
        if (i == 7 || i == 13) expected.next = 16;
        EXPECT_EQ(cmds[i], expected) << i << ": " << cmds[i].ToString();
    }
    // Two is the peak because a comparison holds xi and its constant at the same time; each
    // assignment needs only one place.
    EXPECT_EQ(code.MaxStackDepth(), 2);
    EXPECT_EQ(code.CompiledDepth(), 2);
    Noise noise;
    for (auto [x, a] : {std::pair<int, int>{7, 1}, {3, 2}, {1, 3}}) {
        code.RunArea(x, 0, 1, 1, 0, 0, noise);
        EXPECT_EQ(code.FindVar("a")->value.i, a) << "xi " << x;
    }
}

// The danger in nesting is an inner jump that lands in the outer structure. In the first program
// xi = 1 enters the outer branch, fails 1 < 1 and must go to the inner endif and then past the
// outer elseif, leaving r at 9. A jump into the outer elseif would give 4.
TEST(BufferCodeTest, NestedBranchesLeaveForTheirOwnEndif)
{
    // Each program sets r from xi; the table lists r for xi = 0..5.
    struct Case {
        const char* text;
        int r[6];
    };
    // The third and the last program have branches without commands. Such a branch must still
    // leave for the endif: in the last one the first condition holds, so neither r = 1 nor r = 2
    // may run and r stays 9. The fourth has two structures in a row: xi = 1 adds 1 in the first,
    // then fails 1 > 1 and adds 100 in the second, giving 101.
    const Case cases[] = {
        {"int r = 9; if xi < 3 then if xi < 1 then r = 0; endif elseif xi < 5 then r = 4; else r = 5; endif",
         {0, 9, 9, 4, 4, 5}},
        {"int r = 9; if xi < 3 then if xi < 1 then r = 0; elseif xi < 2 then r = 1; else r = 2; endif "
         "elseif xi == 3 then r = 3; endif",
         {0, 1, 2, 3, 9, 9}},
        {"int r = 9; if xi < 2 then elseif xi < 4 then r = 3; else if xi == 4 then r = 4; else r = 5; endif endif",
         {9, 9, 3, 3, 4, 5}},
        {"int r = 0; if xi > 0 then r = r + 1; endif if xi > 1 then r = r + 10; elseif xi > 0 then r = r + 100; endif",
         {0, 101, 11, 11, 11, 11}},
        {"int r = 9; if xi < 4 then if xi < 2 then if xi < 1 then r = 0; else r = 1; endif elseif xi < 3 then r = 2; "
         "endif else r = 7; endif",
         {0, 1, 2, 9, 7, 7}},
        {"int r = 9; if 1 then elseif 1 then r = 1; else r = 2; endif", {9, 9, 9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        // One compiled program serves all six values of xi. That works because variables outlive a
        // run and each text begins by assigning r afresh.
        BufferCode code;
        code.CompileCode(c.text);
        Noise noise;
        for (int x = 0; x < 6; ++x) {
            code.RunArea(x, 0, 1, 1, 0, 0, noise);
            EXPECT_EQ(code.FindVar("r")->value.i, c.r[x]) << c.text << " at xi " << x;
        }
    }
}

TEST(BufferCodeTest, TheAreaRunsColumnByColumnWithCoordinatesInTheFirstVariables)
{
    BufferCode code;
    // A variable may appear in its own first assignment, where it starts from 0, and it keeps its
    // value from unit to unit; n therefore counts the units, 3 * 2 = 6. The sum in h depends on
    // the order of the units, so running rows before columns would change it. The branch on n == 1
    // runs for the first unit only and records its map coordinates, 2048 + 10 and 1024 + 20.
    code.CompileCode("int n = n + 1; int h = h * 31 + xi * 7 + yi; if n == 1 then int fx = mapXi; int fy = mapYi; endif");
    Noise noise;
    code.RunArea(10, 20, 3, 2, 2 * 1024, 1 * 1024, noise);
    int h = 0;
    for (int x = 10; x < 13; ++x)
        for (int y = 20; y < 22; ++y) h = h * 31 + x * 7 + y;
    EXPECT_EQ(code.FindVar("n")->value.i, 6);
    EXPECT_EQ(code.FindVar("h")->value.i, h);
    EXPECT_EQ(code.FindVar("fx")->value.i, 2058);
    EXPECT_EQ(code.FindVar("fy")->value.i, 1044);
    // After the call the coordinates hold the last unit's.
    EXPECT_EQ(code.FindVar("xi")->value.i, 12);
    EXPECT_EQ(code.FindVar("yi")->value.i, 21);
    EXPECT_EQ(code.FindVar("mapXi")->value.i, 2048 + 12);
    // A branch that does not run leaves the value of the previous unit.
    code.CompileCode("int k = 0 - 1; int last = 0 - 1; if xi == 1 then last = 5; endif");
    code.RunArea(0, 0, 3, 1, 0, 0, noise);
    EXPECT_EQ(code.FindVar("last")->value.i, -1);
    // Here the first statement assigns the variable to itself, so the 5 from xi = 1 survives the
    // unit at xi = 2.
    code.CompileCode("int last = last; if xi == 1 then last = 5; endif");
    code.RunArea(0, 0, 3, 1, 0, 0, noise);
    EXPECT_EQ(code.FindVar("last")->value.i, 5);
    // An empty program still writes the coordinates.
    code.CompileCode("");
    // The map coordinate is the chunk origin plus the local one, also for negative origins: -1024
    // + 4 = -1020.
    code.RunArea(4, 8, 1, 1, -1024, 0, noise);
    EXPECT_EQ(code.FindVar("mapXi")->value.i, -1020);
    EXPECT_EQ(code.FindVar("yi")->value.i, 8);
    EXPECT_EQ(code.GetEnvironment().commands.Count(), 0);
}

// The value a variable goes back to is 0 and not its first assignment, because that assignment is
// ordinary code which runs with each unit. Four units count n up to 4, the reset clears it, and
// one more unit gives 1. Without the reset n would go on from 4.
TEST(BufferCodeTest, VariablesGoBackToTheirDeclaredValuesOnReset)
{
    BufferCode code;
    code.CompileCode("int n = n + 1; double s = s + 0.5;");
    Noise noise;
    code.RunArea(0, 0, 4, 1, 0, 0, noise);
    EXPECT_EQ(code.FindVar("n")->value.i, 4);
    code.ResetVariables();
    EXPECT_EQ(code.FindVar("n")->value.i, 0);
    EXPECT_EQ(code.FindVar("s")->value.d, 0.0);
    code.RunArea(0, 0, 1, 1, 0, 0, noise);
    EXPECT_EQ(code.FindVar("n")->value.i, 1);
    EXPECT_EQ(code.FindVar("nothing"), nullptr);
}

TEST(BufferCodeTest, TheDumpListsVariablesAndCommands)
{
    BufferCode code;
    code.CompileCode("int a = xi + 1;");
    // The whole text is compared, so each line break and index counts. Fields a command does not
    // use are left out, which is why S_ADD_INT stands alone. The variables read 0 because nothing
    // has run yet.
    EXPECT_EQ(code.GetEnvironment().ToString(),
              "\nCmd Envirment:\nvars:\n0 - int(0)\n1 - int(0)\n2 - int(0)\n3 - int(0)\n4 - int(0)\n"
              "\ncommands:\n0 - PUSH_IVAR_I varIndex:0\n1 - PUSH_ICONST iconst:1\n2 - S_ADD_INT\n"
              "3 - POP_I_IVAR varIndex:4\n");
    code.CompileCode("double d = 1.5; if d > 1 then d = 0.0; endif");
    const std::string dump = code.GetEnvironment().ToString();
    // The variable still shows 0 although the text assigns 1.5; that number appears only as the
    // constant of a push command.
    EXPECT_NE(dump.find("4 - double(0.000000)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("PUSH_FCONST fconst:1.500000"), std::string::npos) << dump;
    EXPECT_NE(dump.find("S_TEST_N_JUMP falseJump:"), std::string::npos) << dump;
    // Command 0 of the first program read xi, which the second program never does, so finding that
    // line would mean old commands had survived the compile.
    EXPECT_EQ(dump.find("PUSH_IVAR_I varIndex:0"), std::string::npos) << "only the second program";
}

// The exact messages are compared, including their spelling, so a changed wording must be changed
// here as well.
TEST(BufferCodeTest, CompileErrorsNameTheFault)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Some errors follow from the tokens. In int a-b = 1 the name ends at a, and the minus stands
    // where = is needed, whereas a.b is one token and fails as a name. In the rows with THEN, the
    // first never meets a then, while the second does and so fails later, on the values THEN and a
    // standing side by side after the comparison.
    const Case cases[] = {
        {"int x;", "Variable assignment missing '='"},
        {"int xi = 0;", "WorldGenCode Error: Var xi is aready defined."},
        {"int a = 1; double a = 2;", "WorldGenCode Error: Var a is aready defined."},
        {"int a.b = 1;", "Illegal variable name: a.b"},
        {"int a-b = 1;", "Variable assignment missing '='"},
        {"int a = 0; if xi > 1 then a = 1;", "WorldGenCode Error: If .. Else .. EndIf structure not found."},
        // If and THEN are no keywords: If is skipped, xi starts an assignment; THEN does not end a
        // condition.
        {"If xi > 1 then", "Variable assignment missing '='"},
        {"int a = 0; if xi > 1 THEN a = 1; endif", "WorldGenCode Error: the condition of 'if' does not end with 'then'."},
        {"int a = 0; if xi > 1 THEN a then", "WorldGenCode Error: values without an operator between them."},
        {"int a = - 1;", "WorldGenCode Error: '-' needs a value on each side."},
        {"int a = 1 +;", "WorldGenCode Error: '+' needs a value on each side."},
        {"int a = 1 2;", "WorldGenCode Error: values without an operator between them."},
        {"int a = 1; int b = a a = 2;", "WorldGenCode Error: values without an operator between them."},
        {"int a = ;", "WorldGenCode Error: an expression is empty."},
        {"int a = ();", "WorldGenCode Error: an expression is empty."},
        {"int a = (1 + 2;", "WorldGenCode Error: '(' without its ')'."},
        {"int a = 1 + 2);", "WorldGenCode Error: ')' without its '('."},
        {"double d = perlin2D(1);", "WorldGenCode Error: perlin2D takes 2 arguments."},
        {"double d = perlin2D(1, 2, 3);", "WorldGenCode Error: perlin2D takes 2 arguments."},
        {"double d = sqrt(1, 2);", "WorldGenCode Error: sqrt takes 1 argument."},
        {"double d = perlin2D(, 2);", "WorldGenCode Error: argument 1 of perlin2D is not one value."},
        {"double d = sqrt(1 2);", "WorldGenCode Error: argument 1 of sqrt is not one value."},
        {"elseif xi > 1 then", "WorldGenCode Error: 'elseif' without an open 'if'."},
        {"else", "WorldGenCode Error: 'else' without an open 'if'."},
        {"int a = 0; endif", "WorldGenCode Error: 'endif' without an open 'if'."},
        {"if 1 then endif endif", "WorldGenCode Error: 'endif' without an open 'if'."},
        {"if 1 then else else endif", "WorldGenCode Error: a second 'else' for one 'if'."},
        {"if 1 then else elseif 1 then endif", "WorldGenCode Error: 'elseif' after 'else'."},
        {"if 1; endif", "WorldGenCode Error: the condition of 'if' does not end with 'then'."},
        {"if 1 then elseif 2 endif", "WorldGenCode Error: the condition of 'elseif' does not end with 'then'."},
        {"int a = 1 then", "WorldGenCode Error: 'then' after an assignment."},
    };
    for (const Case& c : cases) EXPECT_EQ(CompileError(c.text), c.error) << c.text;
    // What compiles.
    for (const char* ok : {"int 5x = 1;", "foo = 3;", "If foo then", "int a", "int a =", "int a = 1, b = 2;",
                           "double d = perlin2D((1 + 2), (3));", "int a = ((1));"})
        EXPECT_EQ(CompileError(ok), "<compiled>") << ok;
    BufferCode code;
    code.CompileCode("foo = 3;");
    // The assignment to the undeclared foo is dropped without an error, so no command may come out
    // of it.
    EXPECT_EQ(code.GetEnvironment().commands.Count(), 0);
}

// A compile fills the configuration first and replaces the runnable environment only when it
// succeeds. Vars() looks at the former, FindVar and RunArea at the latter. Here b is declared
// before the missing endif is noticed, so it is in the configuration but cannot be found as a
// variable, and a keeps following xi: 21 * 2 = 42.
TEST(BufferCodeTest, AFailedCompileLeavesThePreviousProgramRunning)
{
    BufferCode code;
    code.CompileCode("int a = xi * 2;");
    EXPECT_THROW(code.CompileCode("int b = 1; if xi then"), Kelvane::Exception);
    // The configuration is what the failed compile made, the environment the last good one.
    EXPECT_NE(code.Vars().Find("b"), nullptr);
    Noise noise;
    code.RunArea(21, 0, 1, 1, 0, 0, noise);
    EXPECT_EQ(code.FindVar("a")->value.i, 42);
    EXPECT_EQ(code.FindVar("b"), nullptr);
    // A second failure in a row, this time inside an expression, must not disturb the program
    // either.
    EXPECT_THROW(code.CompileCode("int c = (1;"), Kelvane::Exception);
    code.RunArea(5, 0, 1, 1, 0, 0, noise);
    EXPECT_EQ(code.FindVar("a")->value.i, 10);
    // Two good compiles in a row: only the second remains.
    code.CompileCode("int p = 1;");
    code.CompileCode("int q = 2;");
    EXPECT_EQ(code.FindVar("p"), nullptr);
    EXPECT_NE(code.FindVar("q"), nullptr);
}

// Each unit starts by writing its coordinates into the first variables, so at least the four
// predefined ones must exist. Without them the run fails with std::out_of_range instead of writing
// to a missing place.
TEST(BufferCodeTest, RunningWithoutAProgramIsAnError)
{
    BufferCode code;
    Noise noise;
    try {
        code.RunArea(0, 0, 1, 1, 0, 0, noise);
        FAIL() << "ran without a program";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
    // A configuration without the predefined variables cannot run either.
    BufferCode::Config empty;
    code.SetConfig(empty);
    EXPECT_THROW(code.RunArea(0, 0, 1, 1, 0, 0, noise), std::out_of_range);
    // Start and finish alone give the four variables and no command.
    code.StartConfiguration();
    code.FinishConfiguration();
    EXPECT_EQ(code.GetEnvironment().variables.Count(), 4);
    EXPECT_EQ(code.GetEnvironment().commands.Count(), 0);
    code.RunArea(3, 4, 1, 1, 0, 0, noise);
    EXPECT_EQ(code.FindVar("xi")->value.i, 3);
}

// Because of the brackets 1, 2, 3, 4 and xi are all pushed before the first addition, hence a
// depth of 5. Installing the saved configuration must raise the depth from 1 to 5 again, or the
// program would run on a stack made for the shorter one. With xi = 10 the sum is 20.
TEST(BufferCodeTest, SetConfigReinstallsAProgramWithItsOwnStackDepth)
{
    BufferCode code;
    code.CompileCode("int a = 1 + (2 + (3 + (4 + xi)));");
    EXPECT_EQ(code.MaxStackDepth(), 5);
    const BufferCode::Config deep = code.GetConfig();
    code.CompileCode("int b = xi;");
    EXPECT_EQ(code.MaxStackDepth(), 1);
    code.SetConfig(deep);
    EXPECT_EQ(code.MaxStackDepth(), 5);
    Noise noise;
    code.RunArea(10, 0, 1, 1, 0, 0, noise);
    EXPECT_EQ(code.FindVar("a")->value.i, 20);
    // The config itself is untouched and can be installed again.
    code.SetConfig(deep);
    EXPECT_EQ(code.GetConfig().statements[0].cmds, deep.statements[0].cmds);
}

// Commands can be put together by hand, so SetConfig checks them: known operations, existing
// variables, forward jumps that stay within the program, and a stack that never runs short and
// ends empty.
TEST(BufferCodeTest, ConfigurationsThatNoCompileMadeAreCheckedBeforeTheyRun)
{
    BufferCode code;
    code.CompileCode("int a = 7;");
    // Swaps the commands of the only statement in a copy of the current configuration and tries to
    // install it. The variables stay, so index 4 is still a in each case.
    auto install = [&code](std::vector<Cmd> cmds) -> std::string {
        BufferCode::Config c = code.GetConfig();
        c.statements[0].cmds = Kelvane::ArrayList<Cmd>(std::move(cmds));
        try {
            code.SetConfig(c);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "<installed>";
    };
    using B = BufferCode;
    // TO_INT_X with position 2 fails because the stack holds one value, and position 0 fails
    // because counting starts at 1. In the last program two values are pushed and the test takes
    // one. The true path pops the other and reaches the end with none, while the false path jumps
    // to the end with one left, so the depth there would depend on the condition.
    const std::vector<std::vector<Cmd>> bad{
        {Make(B::POP_I_IVAR, 4)},                                               // empty stack
        {Make(B::PUSH_ICONST, -1, 1)},                                          // a value left over
        {Make(B::PUSH_ICONST, -1, 1), Make(B::POP_I_IVAR, 9)},                  // no such variable
        {Make(B::PUSH_ICONST, -1, 1, -1, 0), Make(B::POP_I_IVAR, 4)},           // a jump backwards
        {Make(B::PUSH_ICONST, -1, 1), Make(B::S_TEST_N_JUMP, -1, -1, -1)},      // a test without target
        {Make(B::PUSH_ICONST, -1, 1), Make(B::S_TEST_N_JUMP, -1, -1, 7)},       // past the end
        {Make(B::PUSH_ICONST, -1, 1), Make(B::TO_INT_X, -1, 2), Make(B::POP_I_IVAR, 4)},
        {Make(B::PUSH_ICONST, -1, 1), Make(B::TO_INT_X, -1, 0), Make(B::POP_I_IVAR, 4)},
        {Make(77)},
        {Make(B::PUSH_ICONST, -1, 1), Make(B::PUSH_ICONST, -1, 1), Make(B::S_TEST_N_JUMP, -1, -1, 4),
         Make(B::POP_I_IVAR, 4)},                                               // paths meet unequal
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        const std::string error = install(bad[i]);
        // Only the start of the message is compared, since what follows the word command differs
        // from case to case.
        EXPECT_EQ(error.rfind("Statements 0(Total:1) complie failed: command", 0), 0u) << i << ": " << error;
    }
    // The last good program still runs.
    Noise noise;
    code.RunArea(0, 0, 1, 1, 0, 0, noise);
    EXPECT_EQ(code.FindVar("a")->value.i, 7);
    // Unknown call ids have no effect.
    EXPECT_EQ(install({Make(B::PUSH_ICONST, -1, 3), Make(B::S_CALL, -1, -1, -1, -1, 42), Make(B::POP_I_IVAR, 4)}),
              "<installed>");
    // The unknown call leaves the pushed 3 on the stack, so the command after it stores 3 in a.
    code.RunArea(0, 0, 1, 1, 0, 0, noise);
    EXPECT_EQ(code.FindVar("a")->value.i, 3);
}

} // namespace
