/*
 * Maps handle numbers to shared objects in one process-wide table, with each access under its
 * mutex. Remove passes the table's reference on to its caller, and Find copies it.
 */
#include "core/handles.h"

#include <mutex>
#include <unordered_map>

namespace vocamo::bass {

namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<DWORD, std::shared_ptr<Object>> objects;
  DWORD next = 1;
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: threads may still look up at exit
  return *table;
}

}  // namespace

DWORD Handles::Add(std::shared_ptr<Object> object) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  // After 0xFFFFFFFF the counter wraps to 0; the loop steps over both reserved values and any
  // number still in use.
  DWORD handle = t.next++;
  while (handle == 0 || handle == 0xFFFFFFFFu || t.objects.count(handle)) handle = t.next++;
  object->handle_ = handle;
  t.objects.emplace(handle, std::move(object));
  return handle;
}

std::shared_ptr<Object> Handles::Remove(DWORD handle) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(handle);
  if (it == t.objects.end()) return nullptr;
  // Moved out before the erase, so the object is not destroyed under the lock, where a destructor
  // that used the table would deadlock.
  std::shared_ptr<Object> object = std::move(it->second);
  t.objects.erase(it);
  return object;
}

std::shared_ptr<Object> Handles::Find(DWORD handle) {
  if (handle == 0) return nullptr;
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(handle);
  return it == t.objects.end() ? nullptr : it->second;
}

}  // namespace vocamo::bass
