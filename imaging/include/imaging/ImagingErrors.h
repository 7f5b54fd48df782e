// The error classes of the library and of the platform layer under it. Every class
// carries the name that the tool's one-line report prints in front of the message.
#pragma once

#include <exception>
#include <string>

#include "ImagingExport.h"

namespace imaging IMAGING_API {

/// Base of every error the system raises: a message and the class name for reports.
/// Raised as it stands for general failures (the buffered file stream's errors).
class EError : public std::exception {
 public:
  explicit EError(std::string message) : message_(std::move(message)) {}
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }
  [[nodiscard]] const std::string& Message() const noexcept { return message_; }
  [[nodiscard]] virtual const char* ClassName() const noexcept { return "EError"; }

 private:
  std::string message_;
};

#define IMAGING_DECLARE_ERROR(Name, Base)                                         \
  class Name : public Base {                                                      \
   public:                                                                        \
    using Base::Base;                                                             \
    [[nodiscard]] const char* ClassName() const noexcept override { return #Name; } \
  }

/// The image library's own error; its messages nest the cause, cause last.
IMAGING_DECLARE_ERROR(EImagingError, EError);
/// Input/output failure of the platform: short reads of files the driver reads.
IMAGING_DECLARE_ERROR(EInOutError, EError);
/// A file could not be opened ("Cannot open file ...").
IMAGING_DECLARE_ERROR(EFileOpenError, EError);
/// A file could not be created ("Cannot create file ...").
IMAGING_DECLARE_ERROR(EFileCreateError, EError);
/// Memory could not be allocated.
IMAGING_DECLARE_ERROR(EOutOfMemory, EError);

/// The message of any error: an EError's own text, std::exception::what(), or a fixed
/// text for anything else.
std::string ErrorMessageOf(const std::exception_ptr& error);
/// The class name a report shows for any error.
std::string ErrorClassNameOf(const std::exception_ptr& error);

}  // namespace imaging
