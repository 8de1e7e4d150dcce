// The language store under arbitrary language files. The first byte picks the file the input
// becomes (English or Chinese base file, or a mod's file) and the language selected; whatever
// the text, selecting at run time never fails, every number text is there and every interface
// slot is readable.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gamefuzz.h"
#include "content/languagestore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("languagefile");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetModList(nullptr);
    store.ClearFiles();
    store.Reset();
    const int target = data[0] % 3;
    store.SetBaseFile(LANGUAGE_ENGLISH, target == 0 ? text : "{\"ui\": [[\"LANG_OK\", \"OK\"]]}");
    if (target == 1) store.SetBaseFile(LANGUAGE_CHINESE, text);
    if (target == 2) store.SetModFile("Grovanthel", LANGUAGE_CHINESE, text); // no such mod: never read
    const int language = (data[0] >> 2) % 4; // 0 and 3 are not languages
    store.SelectOrEnglish(language);
    if (!store.HasTexts()) __builtin_trap();
    if (store.Number(1000).Str() != "1000" || !store.Number(1001).Empty()) __builtin_trap();
    size_t total = 0;
    for (int key = -1; key <= LANG_KEY_COUNT; ++key) total += store.Text(key).Str().size();
    if (target != 0 && language != LANGUAGE_CHINESE && store.Text(LANG_OK).Str() != "OK") __builtin_trap();
    (void)total;
    return 0;
}
