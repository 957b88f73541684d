// Exceptions and small text routines of the run-time library, as the kit's code uses them.
// Texts are UTF-8.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The root of every error the kit raises: a class name and a message text.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }
  virtual std::string ClassName() const { return "Exception"; }

 private:
  std::string message_;
};

#define RTL_EXCEPTION_CLASS(Name, Base)                                  \
  class Name : public Base {                                             \
   public:                                                               \
    using Base::Base;                                                    \
    std::string ClassName() const override { return #Name; }             \
  };

RTL_EXCEPTION_CLASS(EConvertError, Exception)
RTL_EXCEPTION_CLASS(EInOutError, Exception)
RTL_EXCEPTION_CLASS(EListError, Exception)
RTL_EXCEPTION_CLASS(EAbstractError, Exception)
RTL_EXCEPTION_CLASS(EOutOfMemory, Exception)
RTL_EXCEPTION_CLASS(EXMLDocError, Exception)
RTL_EXCEPTION_CLASS(EFCreateError, Exception)

// A failed system call: the Windows error code and its message.
class EOSError : public Exception {
 public:
  EOSError(std::uint32_t code, std::string message) : Exception(std::move(message)), code_(code) {}
  std::string ClassName() const override { return "EOSError"; }
  std::uint32_t ErrorCode() const { return code_; }

 private:
  std::uint32_t code_;
};
