// Error messages and class names of any error, and the one routine that raises the
// library's errors with the cause appended.
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>

#include <imaging/Imaging.h>
#include "Messages.h"

namespace imaging {

namespace {

std::string DemangledName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

std::string ErrorMessageOf(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const EError& e) {
    return e.Message();
  } catch (const std::bad_alloc&) {
    return messages::OutOfMemoryMessage;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return messages::UnknownErrorMessage;
  }
}

std::string ErrorClassNameOf(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const EError& e) {
    return e.ClassName();
  } catch (const std::bad_alloc&) {
    return messages::OutOfMemoryClassName;
  } catch (const std::exception& e) {
    return DemangledName(typeid(e));
  } catch (...) {
    return messages::UnknownErrorClassName;
  }
}

void RaiseImagingError(std::string_view templ, std::initializer_list<TFormatArg> args) {
  std::string text = FormatText(templ, args);
  // Inside a handler the error being handled is the cause; its message goes last.
  if (std::exception_ptr cause = std::current_exception()) {
    text += messages::ExceptionMessageJoiner;
    text += ErrorMessageOf(cause);
  }
  throw EImagingError(std::move(text));
}

}  // namespace imaging
