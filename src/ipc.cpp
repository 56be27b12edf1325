// The message protocol between a page and the host: requests in, replies and events out.
#include <set>

#include "app.h"
#include "log.h"

namespace dorvo {

std::string Args::str(size_t i) const {
  if (i >= list.size() || !list[i].is_string()) return "";
  return list[i].get<std::string>();
}

bool decodeInMsg(std::string_view text, inMsg& msg) {
  ojson j = parseJSON(text);
  if (j.is_discarded() || !j.is_object()) return false;
  inMsg m;
  const FieldReader fields[] = {
      {"i", [&](const ojson& v) { return readValue(v, m.I); }},
      {"c", [&](const ojson& v) { return readValue(v, m.C); }},
      {"a",
       [&](const ojson& v) {
         if (v.is_null()) return true;
         if (!v.is_array()) return false;
         m.A.list.assign(v.begin(), v.end());
         return true;
       }},
  };
  if (!readObject(j, fields)) return false;
  msg = std::move(m);
  return true;
}

void App::onMessage(const std::shared_ptr<View>& view, std::string_view text) {
  inMsg msg;
  if (!decodeInMsg(text, msg)) return;
  if (!view->spare && !msg.C.starts_with("win:drag") && !msg.C.starts_with("win:resize") && msg.C != "win:state") {
    last_ = view.get();
  }
  if (windowControl(view, msg.C, msg.A)) {
    if (msg.I > 0) reply(view, view->page, msg.I, std::nullopt, "");
    return;
  }
  // The page is opening a file: from now on its document (or none) tells whether the window is empty.
  if (msg.C == "doc:open") view->fileHanded = false;
  auto it = handlers_.find(msg.C);
  msg.A.order = ++view->requests;
  msg.A.page = view->page;
  if (it == handlers_.end()) {
    if (msg.I > 0) reply(view, view->page, msg.I, std::nullopt, "unknown channel " + msg.C);
    return;
  }
  go("handler " + msg.C, [this, view, msg = std::move(msg), handler = it->second] {
    Result r;
    bool faulted = true;
    try {
      r = handler(view, msg.A);
      faulted = false;
    } catch (const std::exception& e) {
      logf("handler {} panicked: {}", msg.C, e.what());
    } catch (...) {
      logf("handler {} panicked: {}", msg.C, "unknown fault");
    }
    if (faulted) {
      if (msg.I > 0) reply(view, msg.A.page, msg.I, std::nullopt, "internal error");
    } else if (msg.I != 0) {
      reply(view, msg.A.page, msg.I, r.value, r.error);
    }
  });
}

bool App::windowControl(const std::shared_ptr<View>& view, const std::string& channel, const Args& args) {
  static const std::set<std::string, std::less<>> edges{"n", "s", "w", "e", "nw", "ne", "sw", "se"};
  win::Window* w = view->w;
  if (channel == "win:drag") {
    w->StartDrag();
  } else if (channel == "win:close") {
    if (!w->IsDestroyed()) w->RequestClose();
  } else if (channel == "win:state") {
    sendTo(view, "win:maximized", w->IsMaximized());
  } else if (channel == "win:resize") {
    // An edge that is not one of the eight is ignored rather than passed on.
    if (std::string edge = args.str(0); edges.count(edge)) w->StartResize(edge);
  } else if (channel == "win:minimize") {
    w->Minimize();
  } else if (channel == "win:toggleMax") {
    w->ToggleMaximize();
  } else {
    return false;
  }
  return true;
}

void App::sendText(const std::shared_ptr<View>& view, std::string text) {
  post("send", [this, view, text = std::move(text)] {
    if (!alive(view.get())) return;
    if (win::Web* web = view->w->CurrentWeb()) web->Send(text);
  });
}

namespace {
// A message's text. A text in it that is not UTF-8 (which JSON cannot hold) arrives with U+FFFD in
// its place: the message always arrives, since a page may be waiting for it.
std::string messageText(const ojson& message) {
  return message.dump(-1, ' ', false, ojson::error_handler_t::replace);
}
}  // namespace

// A page that replaced the one that asked started its numbering afresh: the answer could settle
// one of its own requests, so it goes to the page that asked or to nobody.
void App::reply(const std::shared_ptr<View>& view, uint64_t page, int64_t id, const std::optional<ojson>& value,
                const std::string& error) {
  ojson r{{"r", id}};
  if (value) r["v"] = *value;
  if (!error.empty()) r["e"] = error;
  post("reply", [this, view, page, text = messageText(r)] {
    if (!alive(view.get()) || view->page != page) return;
    if (win::Web* web = view->w->CurrentWeb()) web->Send(text);
  });
}

void App::sendTo(const std::shared_ptr<View>& view, const std::string& event, const ojson& value) {
  sendText(view, messageText(ojson{{"ev", event}, {"v", value}}));
}

void App::broadcast(const std::string& event, const ojson& value) {
  std::string text = messageText(ojson{{"ev", event}, {"v", value}});
  post("broadcast", [this, text = std::move(text)] {
    for (auto& [w, view] : views_) {
      if (!alive(view.get())) continue;
      if (win::Web* web = w->CurrentWeb()) web->Send(text);
    }
  });
}

}  // namespace dorvo
