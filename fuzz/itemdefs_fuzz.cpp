// Item definitions: the input is cut at "|||" into "data\items.json", "data\item_config.json" and
// "data\ammos.json", read by the item registry beside a few fixed blocks that the items may
// place. Whatever the files hold, the registry either refuses them with a message or ends in a
// state the game can use.
#include "contentfuzz.h"

namespace {

const char* const kBlocks =
    R"([{"stone": {"collision": "SOLID"}, "door": {"type": "FURNITURE", "height": 2, "subGroup": "CLOSED_DOOR",
                   "transformId": "open"}, "open": {"type": "FURNITURE"}}])";
const char* const kConfig = R"({"groups": ["STONE"], "subGroups": ["CLOSED_DOOR"]})";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("itemdefs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::RunScope run;
    const std::vector<std::string> pieces = ContentFuzz::Pieces(data, size, 3);
    const char* const names[] = {"data/items.json", "data/item_config.json", "data/ammos.json"};
    std::vector<std::pair<std::string, std::string>> files = {{"data/blocks.json", kBlocks},
                                                              {"data/block_config.json", kConfig}};
    for (size_t i = 0; i < pieces.size(); ++i) files.emplace_back(names[i], pieces[i]);
    ContentFuzz::SetFiles(files);
    BlockDataTable blocks;
    ItemRegistry items;
    ContentFuzz::Load(blocks, items);
    return 0;
}
