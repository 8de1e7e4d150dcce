#pragma once
// The handles by which scripts hold skeleton objects: each shares one engine object, or holds
// none. A member that needs the object checks the handle first (EnsureValid) and otherwise fails
// with the handle's text, reported and thrown.
#include <memory>

#include "core/kvscriptnotify.h"
#include "skeleton2d/body.h"

namespace Kelvane {
namespace Skeleton2D {

template <class T, const char* Text>
struct Handle {
    std::shared_ptr<T> object;

    Handle() = default;
    explicit Handle(std::shared_ptr<T> o) : object(std::move(o)) {}

    bool IsValid() const { return object != nullptr; }
    T& EnsureValid() const
    {
        if (!object) ReportAndThrow(IString(Text));
        return *object;
    }
};

extern const char kJointInvalidText[];
extern const char kJointCollectionInvalidText[];
extern const char kClipCollectionInvalidText[];
extern const char kAnimatorDataInvalidText[];
extern const char kAnimatorInvalidText[];
extern const char kBodyInvalidText[];

struct JointWrapper : Handle<Joint, kJointInvalidText> {
    using Handle::Handle;
};
struct JointCollectionWrapper : Handle<JointCollection, kJointCollectionInvalidText> {
    using Handle::Handle;
};
struct ClipCollectionWrapper : Handle<ClipCollection, kClipCollectionInvalidText> {
    using Handle::Handle;
};
struct AnimatorDataWrapper : Handle<AnimatorData, kAnimatorDataInvalidText> {
    using Handle::Handle;
};
struct AnimatorWrapper : Handle<Animator, kAnimatorInvalidText> {
    using Handle::Handle;
};
struct BodyWrapper : Handle<Body, kBodyInvalidText> {
    using Handle::Handle;
};

} // namespace Skeleton2D
} // namespace Kelvane
