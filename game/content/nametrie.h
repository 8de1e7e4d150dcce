#pragma once
// NameTrie: the names a registry gave out, kept as a byte trie for the completion of command
// arguments. Node 0 is the root; each node counts the names that end at it.
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

class NameTrie {
public:
    struct Node {
        int endCount = 0;
        std::map<uint8_t, int> children;
    };

    NameTrie() : m_nodes(1) {}

    void Insert(std::string_view name);
    // The node reached by the bytes of the prefix, or -1.
    int Find(std::string_view prefix) const;
    const std::vector<Node>& Nodes() const { return m_nodes; }
    // Back to the root alone.
    void Clear() { m_nodes.assign(1, Node()); }

private:
    std::vector<Node> m_nodes;
};
