#include "content/nametrie.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Offsets and indexes are 32 bits: far beyond what the registries' name limits let in.
void CheckRoom(size_t size, size_t more)
{
    if (more > UINT32_MAX || size > UINT32_MAX - more) throw std::length_error("vector<T> too long");
}

// Blocks hold a power of two of nodes: the size class of a block that holds count.
int SizeClass(uint32_t count)
{
    int cls = 0;
    while ((uint32_t(1) << cls) < count) ++cls;
    return cls;
}

} // namespace

void NameTrie::Clear()
{
    // Swapped with empties, so that the memory goes back.
    std::vector<Node>(1).swap(m_nodes);
    std::string().swap(m_bytes);
    for (std::vector<uint32_t>& blocks : m_freeBlocks) std::vector<uint32_t>().swap(blocks);
    m_prefixCount = 1;
}

NameTrie::Stop NameTrie::Walk(std::string_view text) const
{
    Stop stop{0, 0, 0};
    while (stop.matched < text.size()) {
        const Node& n = m_nodes[stop.node];
        const uint8_t byte = static_cast<uint8_t>(text[stop.matched]);
        // The children are in byte order.
        uint32_t child = n.firstChild;
        const uint32_t end = n.firstChild + n.childCount;
        while (child < end && m_nodes[child].firstByte < byte) ++child;
        if (child == end || m_nodes[child].firstByte != byte) break;
        const Node& c = m_nodes[child];
        const char* label = m_bytes.data() + c.labelStart;
        const size_t left = text.size() - stop.matched;
        const size_t most = c.labelLength < left ? c.labelLength : left;
        // The first byte matched on the way in.
        size_t k = 1;
        while (k < most && label[k] == text[stop.matched + k]) ++k;
        stop.node = child;
        stop.inLabel = static_cast<uint32_t>(k);
        stop.matched += k;
        if (k < c.labelLength) break;
    }
    return stop;
}

uint32_t NameTrie::TakeBlock(int sizeClass)
{
    std::vector<uint32_t>& reuse = m_freeBlocks[sizeClass];
    if (!reuse.empty()) {
        const uint32_t start = reuse.back();
        reuse.pop_back();
        return start;
    }
    CheckRoom(m_nodes.size(), size_t(1) << sizeClass);
    const uint32_t start = static_cast<uint32_t>(m_nodes.size());
    m_nodes.resize(m_nodes.size() + (size_t(1) << sizeClass));
    return start;
}

uint32_t NameTrie::AddChild(uint32_t parent, uint32_t labelStart, size_t labelLength)
{
    const uint32_t count = m_nodes[parent].childCount;
    const int cls = SizeClass(count);
    if (count == 0 || count == (uint32_t(1) << cls)) {
        // Full (or none yet): the children move to a block twice as large.
        const uint32_t start = TakeBlock(count == 0 ? 0 : cls + 1);
        Node& p = m_nodes[parent];
        if (count) {
            std::copy(m_nodes.begin() + p.firstChild, m_nodes.begin() + p.firstChild + count, m_nodes.begin() + start);
            m_freeBlocks[cls].push_back(p.firstChild);
        }
        p.firstChild = start;
    }
    Node& p = m_nodes[parent];
    Node child;
    child.labelStart = labelStart;
    child.labelLength = static_cast<uint8_t>(labelLength);
    child.firstByte = static_cast<uint8_t>(m_bytes[labelStart]);
    uint32_t at = p.firstChild + p.childCount;
    while (at > p.firstChild && m_nodes[at - 1].firstByte > child.firstByte) {
        m_nodes[at] = m_nodes[at - 1];
        --at;
    }
    m_nodes[at] = child;
    ++p.childCount;
    return at;
}

void NameTrie::Insert(std::string_view name)
{
    const Stop stop = Walk(name);
    uint32_t node = stop.node;
    if (stop.inLabel < m_nodes[node].labelLength) {
        // The name leaves (or ends inside) the node's label: the node keeps the matched head of
        // its label and gets one child, the rest of it, which takes over its children and names.
        const uint32_t block = TakeBlock(0);
        Node& head = m_nodes[node];
        Node tail = head;
        tail.labelStart += stop.inLabel;
        tail.labelLength = static_cast<uint8_t>(tail.labelLength - stop.inLabel);
        tail.firstByte = static_cast<uint8_t>(m_bytes[tail.labelStart]);
        m_nodes[block] = tail;
        head.labelLength = static_cast<uint8_t>(stop.inLabel);
        head.childCount = 1;
        head.firstChild = block;
        head.endCount = 0;
    }
    if (stop.matched < name.size()) {
        const size_t length = name.size() - stop.matched;
        CheckRoom(m_bytes.size(), length);
        const uint32_t start = static_cast<uint32_t>(m_bytes.size());
        m_bytes.append(name.substr(stop.matched));
        for (size_t done = 0; done < length;) {
            const size_t part = length - done < MAX_LABEL ? length - done : MAX_LABEL;
            node = AddChild(node, start + static_cast<uint32_t>(done), part);
            done += part;
        }
        m_prefixCount += length;
    }
    ++m_nodes[node].endCount;
}

int NameTrie::Count(std::string_view name) const
{
    const Stop stop = Walk(name);
    if (stop.matched < name.size() || stop.inLabel < m_nodes[stop.node].labelLength) return 0;
    return m_nodes[stop.node].endCount;
}

bool NameTrie::HasPrefix(std::string_view prefix) const
{
    if (Walk(prefix).matched < prefix.size()) return false;
    // Every node but the root has a name at or below it; the root only once something was inserted.
    return !prefix.empty() || m_nodes[0].childCount > 0 || m_nodes[0].endCount > 0;
}

void NameTrie::Collect(uint32_t node, std::string& name, std::vector<std::string>& out) const
{
    // Depth first in byte order, with a stack of its own: a trie may be as deep as its names are many.
    struct Visit {
        uint32_t node;
        size_t nameSize; // the name's length above the node
    };
    std::vector<Visit> pending{{node, name.size()}};
    while (!pending.empty()) {
        const Visit v = pending.back();
        pending.pop_back();
        const Node& n = m_nodes[v.node];
        name.resize(v.nameSize);
        name.append(m_bytes, n.labelStart, n.labelLength);
        if (n.endCount > 0) out.push_back(name);
        for (uint32_t c = n.childCount; c > 0; --c) pending.push_back({n.firstChild + c - 1, name.size()});
    }
}

std::vector<std::string> NameTrie::NamesStartingWith(std::string_view prefix) const
{
    std::vector<std::string> out;
    const Stop stop = Walk(prefix);
    if (stop.matched < prefix.size()) return out;
    // The walk may end inside the label of its last node: that node's names all carry the prefix.
    std::string name(prefix.substr(0, prefix.size() - stop.inLabel));
    Collect(stop.node, name, out);
    return out;
}
