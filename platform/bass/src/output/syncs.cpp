/*
 * Calls a SYNCPROC once a stream's heard position passes a given frame. Add lists the sync and
 * starts a detached thread on first use. While the list has entries, that thread compares each
 * stream's position with the last one it saw, every 2 ms, and runs the proc with the mutex
 * released. Remove and RemoveAll take entries out, then wait for a proc already running, unless
 * they are called on the sync thread itself.
 */
#include "output/syncs.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "core/handles.h"
#include "streams/stream.h"

namespace vocamo::bass::syncs {

namespace {

class SyncHandle : public Object {};

struct Sync {
  HSYNC handle;
  DWORD channel;
  std::weak_ptr<Stream> stream;
  uint64_t frame;  // fires when the heard position reaches it, moving forward
  bool oneTime;
  SYNCPROC* proc;
  void* user;
  uint64_t last;
  uint64_t session;
};

// The sync thread and its list. Never destroyed: the thread may run until the process ends.
struct Watcher {
  std::mutex mutex;
  std::condition_variable changed;
  std::list<Sync> syncs;
  HSYNC firing = 0;
  DWORD firingChannel = 0;
  std::thread::id thread;
  bool started = false;

  // Caller holds the mutex. Run blocks on it first, so `thread` is set before any proc can run and
  // compare against it.
  void Start() {
    if (started) return;
    started = true;
    std::thread t(&Watcher::Run, this);
    thread = t.get_id();
    t.detach();
  }

  void Run() {
    std::unique_lock lock(mutex);
    while (true) {
      if (syncs.empty()) {
        changed.wait(lock, [&] { return !syncs.empty(); });
        continue;
      }
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      lock.lock();
      for (auto it = syncs.begin(); it != syncs.end();) {
        auto stream = it->stream.lock();
        if (!stream) {
          it = syncs.erase(it);
          continue;
        }
        uint64_t session = stream->Session();
        uint64_t pos = stream->PositionFrames();
        if (session != it->session) {
          // A jump: only what is played from the new start on counts.
          it->session = session;
          it->last = stream->SessionStart();
        }
        // Half-open, so a crossing counts once: with last 100 and pos 196 a sync at 196 fires, and
        // the next round starts from last 196.
        bool fire = it->last < it->frame && it->frame <= pos;
        it->last = pos;
        if (!fire) {
          ++it;
          continue;
        }
        // Copied because the entry may be erased here, or by Remove while the proc runs unlocked.
        Sync s = *it;
        if (s.oneTime) {
          it = syncs.erase(it);
          Handles::Remove(s.handle);
        } else {
          ++it;
        }
        firing = s.handle;
        firingChannel = s.channel;
        lock.unlock();
        s.proc(s.handle, s.channel, 0, s.user);
        // This may be the last reference, so it goes before the mutex is taken again.
        stream.reset();
        lock.lock();
        firing = 0;
        firingChannel = 0;
        changed.notify_all();
        // The list may have changed while the proc ran: start over on the next round.
        break;
      }
    }
  }
};

Watcher& TheWatcher() {
  static Watcher* watcher = new Watcher;
  return *watcher;
}

}  // namespace

HSYNC Add(const std::shared_ptr<Stream>& stream, QWORD bytes, bool oneTime, SYNCPROC* proc, void* user) {
  HSYNC handle = Handles::Add(std::make_shared<SyncHandle>());
  Watcher& w = TheWatcher();
  std::lock_guard lock(w.mutex);
  w.Start();
  // The division rounds down to a whole frame: with 4-byte frames, byte 4002 means frame 1000.
  w.syncs.push_back(Sync{handle, stream->Handle(), stream, bytes / stream->Format().FrameBytes(), oneTime, proc, user,
                         stream->PositionFrames(), stream->Session()});
  w.changed.notify_all();
  return handle;
}

bool Remove(DWORD channel, HSYNC sync) {
  Watcher& w = TheWatcher();
  std::unique_lock lock(w.mutex);
  bool found = false;
  for (auto it = w.syncs.begin(); it != w.syncs.end(); ++it) {
    if (it->handle == sync && it->channel == channel) {
      w.syncs.erase(it);
      Handles::Remove(sync);
      found = true;
      break;
    }
  }
  // Waits even when nothing was found, since a one-time sync has left the list before its proc
  // runs. The sync thread would wait for itself.
  if (std::this_thread::get_id() != w.thread) w.changed.wait(lock, [&] { return w.firing != sync; });
  return found;
}

void RemoveAll(DWORD channel) {
  Watcher& w = TheWatcher();
  std::unique_lock lock(w.mutex);
  for (auto it = w.syncs.begin(); it != w.syncs.end();) {
    if (it->channel == channel) {
      Handles::Remove(it->handle);
      it = w.syncs.erase(it);
    } else {
      ++it;
    }
  }
  if (std::this_thread::get_id() != w.thread)
    w.changed.wait(lock, [&] { return w.firingChannel != channel; });
}

}  // namespace vocamo::bass::syncs
