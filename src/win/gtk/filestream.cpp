// The engine's stream over a part of an open document. WebKit reads an answer 8 KiB at a time; the
// file is read ahead in large pieces on GIO's worker threads, so the UI thread only copies from
// memory and never waits for the disk, and the document is never held whole.
#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "win/gtk/parts.h"

namespace dorvo::win::gtk {
namespace {

constexpr int64_t kAhead = 1 << 20;

struct Part {
  std::shared_ptr<FileBody> file;
  int64_t next = 0, end = 0;  // the file's bytes not read ahead yet
  std::vector<char> ahead;
  size_t at = 0;  // the first byte of ahead not handed out yet
};

struct Want {
  void* buffer;
  size_t count;
};

size_t handOut(Part& p, void* buffer, size_t count) {
  size_t n = std::min(count, p.ahead.size() - p.at);
  std::memcpy(buffer, p.ahead.data() + p.at, n);
  p.at += n;
  return n;
}

// The next piece of the file into ahead; false with error set when it cannot be read.
bool readAhead(Part& p, GError** error) {
  p.ahead.resize(size_t(std::min(kAhead, p.end - p.next)));
  p.at = 0;
  size_t have = 0;
  while (have < p.ahead.size()) {
    std::string err;
    int64_t got = p.file->readAt(p.next + int64_t(have), p.ahead.data() + have, p.ahead.size() - have, err);
    if (got <= 0) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, err.empty() ? "the file ended early" : err.c_str());
      return false;
    }
    have += size_t(got);
  }
  p.next += int64_t(have);
  return true;
}

}  // namespace
}  // namespace dorvo::win::gtk

using dorvo::win::gtk::Part;

struct DorvoFileStream {
  GInputStream parent;
  Part* part;
};
struct DorvoFileStreamClass {
  GInputStreamClass parent;
};

G_DEFINE_TYPE(DorvoFileStream, dorvo_file_stream, G_TYPE_INPUT_STREAM)

namespace dorvo::win::gtk {
namespace {

Part& partOf(gpointer stream) { return *reinterpret_cast<DorvoFileStream*>(stream)->part; }

gssize readSync(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  Part& p = partOf(stream);
  if (p.at == p.ahead.size()) {
    if (p.next >= p.end) return 0;
    if (!readAhead(p, error)) return -1;
  }
  return gssize(handOut(p, buffer, count));
}

void readInThread(GTask* task, gpointer stream, gpointer data, GCancellable*) {
  Part& p = partOf(stream);
  auto* want = static_cast<Want*>(data);
  GError* error = nullptr;
  if (!readAhead(p, &error)) {
    g_task_return_error(task, error);
    return;
  }
  g_task_return_int(task, gssize(handOut(p, want->buffer, want->count)));
}

void readAsync(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
               GAsyncReadyCallback callback, gpointer data) {
  Part& p = partOf(stream);
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_task_set_priority(task, priority);
  if (p.at < p.ahead.size()) {
    g_task_return_int(task, gssize(handOut(p, buffer, count)));
  } else if (p.next >= p.end) {
    g_task_return_int(task, 0);
  } else {
    g_task_set_task_data(task, new Want{buffer, count}, [](gpointer w) { delete static_cast<Want*>(w); });
    g_task_run_in_thread(task, readInThread);
  }
  g_object_unref(task);
}

gssize readFinish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

}  // namespace

GInputStream* fileStream(std::shared_ptr<FileBody> file, int64_t from, int64_t length) {
  auto* s = static_cast<DorvoFileStream*>(g_object_new(dorvo_file_stream_get_type(), nullptr));
  s->part = new Part{std::move(file), from, from + length, {}, 0};
  return G_INPUT_STREAM(s);
}

}  // namespace dorvo::win::gtk

static void dorvo_file_stream_finalize(GObject* object) {
  delete reinterpret_cast<DorvoFileStream*>(object)->part;
  G_OBJECT_CLASS(dorvo_file_stream_parent_class)->finalize(object);
}

static void dorvo_file_stream_init(DorvoFileStream* s) { s->part = nullptr; }

static void dorvo_file_stream_class_init(DorvoFileStreamClass* c) {
  G_OBJECT_CLASS(c)->finalize = dorvo_file_stream_finalize;
  GInputStreamClass* in = G_INPUT_STREAM_CLASS(c);
  in->read_fn = dorvo::win::gtk::readSync;
  in->read_async = dorvo::win::gtk::readAsync;
  in->read_finish = dorvo::win::gtk::readFinish;
}
