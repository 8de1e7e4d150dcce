#pragma once
// Helpers of the skeleton tests: the text of a failure, the reports a failure made, small trees,
// and JSON written as text.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/kvscriptnotify.h"
#include "skeleton2d/animator.h"
#include "skeleton2d/body.h"
#include "skeleton2d/joint.h"
#include "utils/kvjson.h"

namespace SkeletonTest {

inline constexpr double kHalfPi = 1.5707963267948966;

// The text of what f throws; "" when it throws nothing.
inline std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The texts reported on this thread while the object lives.
class Reports {
public:
    Reports() { m_previous = Kelvane::SetCurrentThreadScriptExceptionRaiser(&Record); Texts().clear(); }
    ~Reports() { Kelvane::SetCurrentThreadScriptExceptionRaiser(m_previous); }
    static std::vector<std::string>& Texts()
    {
        static thread_local std::vector<std::string> texts;
        return texts;
    }

private:
    static void Record(const char* text) { Texts().push_back(text); }
    Kelvane::ScriptExceptionRaiser m_previous = nullptr;
};

inline Kelvane::Json J(const char* text) { return Kelvane::Json::Load(text); }

inline std::shared_ptr<Kelvane::Skeleton2D::Joint> Named(const char* name, unsigned w = 0, unsigned h = 0)
{
    return std::make_shared<Kelvane::Skeleton2D::Joint>(Kelvane::IString(name), Kelvane::Vector2T<double>(),
                                                        Kelvane::Size<unsigned int>(w, h));
}

// A collection: root "r" with children "a" (at (1, 0); its child "x" at (0, 1)) and "b" (at
// (2, 0)); positions 0 r, 1 r.a, 2 r.a.x, 3 r.b.
struct Tree {
    std::shared_ptr<Kelvane::Skeleton2D::JointCollection> joints = std::make_shared<Kelvane::Skeleton2D::JointCollection>();
    std::shared_ptr<Kelvane::Skeleton2D::Joint> r = Named("r"), a = Named("a"), ax = Named("x"), b = Named("b");
    Tree()
    {
        joints->SetRoot(r);
        r->AddChild(Kelvane::Vector2T<float>(1, 0), a);
        a->AddChild(Kelvane::Vector2T<float>(0, 1), ax);
        r->AddChild(Kelvane::Vector2T<float>(2, 0), b);
    }
};

} // namespace SkeletonTest
