#pragma once
// RecipeIndex: the hash table of one input slot (or one result slot) of a recipe config (open
// addressing, a power-of-two bucket count kept at most half full), from an ingredient key (an item id, a group id + 1000000, an ore-dictionary id + 2000000) to the chain
// of recipes that accept it there, highest recipe id first.
#include <cstddef>
#include <cstdint>
#include <vector>

class RecipeIndex {
public:
    RecipeIndex();

    // The entry of the key, -1 when none.
    int32_t Find(int32_t key) const;
    // Puts the recipe at the head of the key's chain (recipes come in increasing id order, so each
    // chain runs from the highest id to the lowest). count: what the recipe needs there, kept
    // beside the id so that a search filters a chain without reading the recipes.
    void Add(int32_t key, int32_t recipeId, int32_t count = 1);
    // Lays every key's chain out contiguously, in chain order, so that a walk reads memory in
    // sequence (done once the recipes are read; later Adds still work).
    void Compact();

    // Chain walking: ChainHead(entry), then ChainNext(node) until -1.
    int32_t ChainHead(int32_t entry) const { return m_entries[static_cast<size_t>(entry)].chainHead; }
    // The number of recipes in an entry's chain.
    int32_t ChainLength(int32_t entry) const { return m_entries[static_cast<size_t>(entry)].length; }
    int32_t ChainNext(int32_t node) const { return m_chain[static_cast<size_t>(node)].next; }
    int32_t ChainRecipe(int32_t node) const { return m_chain[static_cast<size_t>(node)].recipeId; }
    int32_t ChainCount(int32_t node) const { return m_chain[static_cast<size_t>(node)].count; }
    // The recipes of a key, highest first (empty for an unknown key).
    std::vector<int32_t> RecipesOf(int32_t key) const;

    int32_t EntryCount() const { return static_cast<int32_t>(m_entries.size()); }
    int32_t BucketCount() const { return static_cast<int32_t>(m_buckets.size()); }
    int32_t EntryKey(int32_t entry) const { return m_entries[static_cast<size_t>(entry)].key; }
    // The bucket of a key among n buckets.
    static uint32_t Bucket(int32_t key, uint32_t n);

private:
    struct Entry {
        int32_t key;
        int32_t chainHead;
        int32_t length;
    };
    // A bucket holds its entry's key, so that a lookup that misses reads nothing else.
    struct Bucketed {
        int32_t key;
        int32_t entry; // -1: free
    };
    struct ChainNode {
        int32_t recipeId;
        int32_t count;
        int32_t next;
    };
    void Rehash();
    void Place(int32_t key, int32_t entry);

    std::vector<Bucketed> m_buckets;
    std::vector<Entry> m_entries;
    std::vector<ChainNode> m_chain;
};
