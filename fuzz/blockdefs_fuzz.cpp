// Block definitions: the input is cut at "|||" into "data\blocks.json", "data\block_config.json",
// "data\mod_textures.json" and one file of the "blocks" object folder, read by the block registry
// (with the item registry beside it, which block definitions name). Whatever the files hold, the
// registries either refuse them with a message or end in a state the game can use.
#include "contentfuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("blockdefs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::RunScope run;
    const std::vector<std::string> pieces = ContentFuzz::Pieces(data, size, 4);
    const char* const names[] = {"data/blocks.json", "data/block_config.json", "data/mod_textures.json", "blocks/a.json"};
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < pieces.size(); ++i) files.emplace_back(names[i], pieces[i]);
    ContentFuzz::SetFiles(files);
    BlockDataTable blocks;
    ItemRegistry items;
    ContentFuzz::Load(blocks, items);
    return 0;
}
