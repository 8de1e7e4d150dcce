#pragma once
// Exception: the engine's exception type, carrying one message.
#include <exception>
#include <utility>

#include "type/kvstring.h"

namespace Kelvane {

class Exception : public std::exception {
public:
    explicit Exception(IString message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    const IString& Message() const { return m_message; }

private:
    IString m_message;
};

} // namespace Kelvane
