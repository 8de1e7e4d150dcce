#pragma once
// IDisposable: objects that release their resources in Dispose. Implementations do their work
// only while IsDisposed() is false and then call SetDisposed(), so disposing twice is harmless.
// Copying copies the flag.
namespace Kelvane {

class IDisposable {
public:
    IDisposable() = default;
    IDisposable(const IDisposable&) = default;
    IDisposable& operator=(const IDisposable&) = default;
    virtual ~IDisposable() = default;

    virtual void Dispose() {}
    bool IsDisposed() const { return m_isDisposed; }

protected:
    void SetDisposed() { m_isDisposed = true; }

private:
    bool m_isDisposed = false;
};

} // namespace Kelvane
