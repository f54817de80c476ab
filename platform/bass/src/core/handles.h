// One table of 32-bit handles for every object the layer hands out (channels, encoders, syncs,
// DSPs, plug-ins). A handle number is never reused while the process runs (the counter would
// have to wrap), so a stale handle can never reach a new object. Objects are held by shared
// ownership: a call in progress keeps its object alive while another thread frees the handle.
#pragma once

#include <memory>

#include "vocamo/bass.h"

namespace vocamo::bass {

class Object {
 public:
  virtual ~Object() = default;
  DWORD Handle() const { return handle_; }

 private:
  friend class Handles;
  DWORD handle_ = 0;
};

class Handles {
 public:
  // Registers the object and returns its new handle (never 0 or 0xFFFFFFFF).
  static DWORD Add(std::shared_ptr<Object> object);
  // The object behind `handle` when it is alive and of type T, else nullptr.
  template <class T>
  static std::shared_ptr<T> Get(DWORD handle) {
    return std::dynamic_pointer_cast<T>(Find(handle));
  }
  // Unregisters the handle and returns its object (nullptr when unknown).
  static std::shared_ptr<Object> Remove(DWORD handle);

 private:
  static std::shared_ptr<Object> Find(DWORD handle);
};

}  // namespace vocamo::bass
