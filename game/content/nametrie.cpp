#include "content/nametrie.h"

void NameTrie::Insert(std::string_view name)
{
    int node = 0;
    for (const char c : name) {
        const uint8_t byte = static_cast<uint8_t>(c);
        auto it = m_nodes[node].children.find(byte);
        if (it != m_nodes[node].children.end()) {
            node = it->second;
            continue;
        }
        const int child = static_cast<int>(m_nodes.size());
        m_nodes.emplace_back();
        m_nodes[node].children.emplace(byte, child);
        node = child;
    }
    ++m_nodes[node].endCount;
}

int NameTrie::Find(std::string_view prefix) const
{
    int node = 0;
    for (const char c : prefix) {
        auto it = m_nodes[node].children.find(static_cast<uint8_t>(c));
        if (it == m_nodes[node].children.end()) return -1;
        node = it->second;
    }
    return node;
}
