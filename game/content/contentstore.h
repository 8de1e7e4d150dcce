#pragma once
// The base of a content kind's store: each kind's subsystem derives its store from it, and the
// loader's content stores (loader/contentstores.h) create, finish and delete them.
class ContentStore {
public:
    virtual ~ContentStore() = default;
    // Once every mod is read: what the store derives from all of them (the item records).
    virtual void Finish() {}
};
