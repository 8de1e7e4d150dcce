#pragma once
// NameTrie: the names a registry gave out, for the completion of command arguments: which names
// start with what was typed, in byte order, and how often each name was inserted.
//
// A radix trie kept in flat arrays: a node stands for a run of bytes (its label, a slice of one
// shared byte array that holds each name's unshared tail once), and the children of a node sit
// side by side in one block of the node array. So a name costs a node or two and the bytes it
// does not share, not a node and a map per byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class NameTrie {
public:
    NameTrie() { Clear(); }

    // Adds one use of the name (a name inserted twice counts 2).
    void Insert(std::string_view name);
    // How many times the name was inserted; 0 for a name never inserted.
    int Count(std::string_view name) const;
    // Whether some inserted name starts with the prefix (every name starts with "").
    bool HasPrefix(std::string_view prefix) const;
    // The distinct inserted names that start with the prefix, in byte order.
    std::vector<std::string> NamesStartingWith(std::string_view prefix) const;
    // The number of distinct prefixes of the inserted names, the empty one included: the nodes a
    // trie of one node per byte would have.
    size_t PrefixCount() const { return m_prefixCount; }
    // Back to the empty trie, giving the memory back.
    void Clear();

private:
    // 16 bytes. The children of a node lie side by side in one block of m_nodes, sorted by the
    // first byte of their labels, so that a step down reads one run of records.
    struct Node {
        uint32_t labelStart = 0;  // the label: bytes [labelStart, labelStart + labelLength) of m_bytes
        uint8_t labelLength = 0;  // a longer run of bytes is a chain of nodes
        uint8_t firstByte = 0;    // the label's first byte
        uint16_t childCount = 0;  // the children: nodes [firstChild, firstChild + childCount)
        uint32_t firstChild = 0;
        int32_t endCount = 0;     // the names that end here
    };
    static constexpr size_t MAX_LABEL = 0xFF;
    // Where a walk along a text stopped.
    struct Stop {
        uint32_t node;    // the deepest node entered
        uint32_t inLabel; // bytes of its label matched: all of them unless the text ends or leaves it there
        size_t matched;   // bytes of the text matched
    };

    Stop Walk(std::string_view text) const;
    // Adds a child in byte order (moving the children to a larger block when theirs is full)
    // and returns it.
    uint32_t AddChild(uint32_t parent, uint32_t labelStart, size_t labelLength);
    // A block of 1 << sizeClass nodes.
    uint32_t TakeBlock(int sizeClass);
    void Collect(uint32_t node, std::string& name, std::vector<std::string>& out) const;

    std::vector<Node> m_nodes; // node 0 is the root, with an empty label
    std::string m_bytes;       // the labels' bytes
    // Blocks given up by nodes whose children outgrew them, by size class, for reuse.
    std::vector<uint32_t> m_freeBlocks[9];
    size_t m_prefixCount = 1;
};
