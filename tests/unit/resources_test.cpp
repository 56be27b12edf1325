/*
 * Checks how a request path turns into an answer: an embedded page file, the generated bridge
 * script, an open document, or nothing found. Most requests go through the fixture's get(), which
 * hands serveUI the path, a callback that builds the bridge script, and the Documents object that
 * knows the open tokens. A document's address works from openDoc until releaseDoc on the same
 * View. The last test carries an answer on through win::responseFor and reads its file on another
 * thread, to show that answering leaves the document's bytes unread.
 */
#include "resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "embedded.h"
#include "testutil.h"
#include "win/page.h"

namespace dorvo {
namespace {

using test::TempDir;

class ServeUITest : public ::testing::Test {
 protected:
  Resource get(std::string_view path) {
    return serveUI(path, [] { return bridgeScript("main", false, true); }, docs);
  }
  // Declared in the order they are needed: library is built from dir and timers, docs from
  // library. Destruction runs the other way, so the folder is removed last.
  TempDir dir;
  test::ManualTimers timers;
  Library library{dir / "library.json", timers};
  Documents docs{library, [] { return true; }};
};

TEST_F(ServeUITest, ContentTypes) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/ui/lib/pdfjs/pdf_viewer.css", "text/css; charset=utf-8"},
      {"/ui/i18n.js", "text/javascript; charset=utf-8"},
      {"/ui/lib/pdfjs/pdf.min.mjs", "text/javascript; charset=utf-8"},
      {"/ui/lib/pdfjs/cmaps/UniGB-UCS2-H.bcmap", "application/octet-stream"},
      {"/ui/lib/pdfjs/standard_fonts/FoxitSerif.pfb", "application/octet-stream"},
      {"/ui/lib/pdfjs/wasm/openjpeg.wasm", "application/wasm"},
      {"/ui/fonts/vazirmatn-arabic-wght-normal.woff2", "font/woff2"},
      {"/ui/fonts/OFL-Vazirmatn.txt", "text/plain; charset=utf-8"},
  };
  for (auto& c : cases) {
    Resource r = get(c.path);
    EXPECT_TRUE(r.found) << c.path;
    EXPECT_EQ(r.type, c.type) << c.path;
    // Embedded names have no leading slash, so "/ui/i18n.js" is looked up as "ui/i18n.js". The "?"
    // makes a name that is not embedded fail the comparison instead of throwing.
    EXPECT_EQ(r.body(), embeddedFile(std::string_view(c.path).substr(1)).value_or("?")) << c.path;
  }
  // The type comes from the path alone here, whether or not such a file exists. The extension's
  // case does not count, and the dot in "v1.2" belongs to a folder, so "file" has no extension.
  EXPECT_EQ(contentType("/ui/LOGO.WEBP"), "image/webp");
  EXPECT_EQ(contentType("/ui/a.Svg"), "image/svg+xml");
  EXPECT_EQ(contentType("/ui/README"), "application/octet-stream");
  EXPECT_EQ(contentType("/ui/v1.2/file"), "application/octet-stream");
  EXPECT_EQ(contentType("/ui/x.exe"), "application/octet-stream");
}

TEST_F(ServeUITest, IndexGetsPolicyAndBridgeRightAfterHead) {
  auto file = embeddedFile("ui/index.html");
  ASSERT_TRUE(file.has_value());
  Resource r = get("/ui/index.html");
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.type, "text/html; charset=utf-8");
  std::string want = std::string("<head><meta http-equiv=\"Content-Security-Policy\" content=\"") +
                     std::string(kContentSecurityPolicy) + "\"><script src=\"/__bridge/main.js\"></script>";
  std::string body(r.body());
  EXPECT_NE(body.find(want), std::string::npos);
  // The wanted text includes "<head>", whose 6 characters the file already has, so the body grows
  // by the rest and nothing else in it may be lost or added.
  EXPECT_EQ(body.size(), file->size() + want.size() - 6);
  EXPECT_EQ(get("ui//./index.html").body(), r.body());
}

TEST_F(ServeUITest, PathsOutsideThePageAreNotFound) {
  // Besides climbing paths, the list holds names with two dots inside them and document addresses;
  // no document is open in this test, so "0123" is no token.
  for (const char* p : {"/", "/ui", "/ui/", "/ui/../ui/nope.js", "/ui/../../etc/passwd", "/../etc/passwd",
                        "/etc/passwd", "/ui/missing.js", "/ui/lib/..hidden", "/ui/a..b.js", "/embedded/ui/i18n.js",
                        "/bridge.js", "/doc/", "/doc/0123", "/save/x"}) {
    EXPECT_FALSE(get(p).found) << p;
  }
  // Climbing out of /ui/ and back in lands on a real file: that is allowed.
  EXPECT_TRUE(get("/x/../ui/i18n.js").found);
}

TEST_F(ServeUITest, BridgeCarriesTheWindowSettings) {
  Resource r = get("/__bridge/main.js");
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.type, "text/javascript; charset=utf-8");
  std::string body(r.body());
  EXPECT_EQ(body.find("__SHELL__"), std::string::npos);
  EXPECT_NE(body.find(R"({"kind":"main","nativeRegions":false,"resizable":true})"), std::string::npos);
  // Both flags are turned round from the ones get() uses, so fixed text in the script could not
  // pass both checks.
  EXPECT_NE(bridgeScript("main", true, false).find(R"({"kind":"main","nativeRegions":true,"resizable":false})"),
            std::string::npos);
  EXPECT_TRUE(get("//__bridge/./main.js").found);
}

TEST_F(ServeUITest, DocumentsByTokenUntilClosed) {
  std::string path = dir / "a.pdf";
  test::spit(path, "%PDF-1.7 body");
  View view;
  std::string err;
  ojson doc = docs.openDoc(view, path, err);
  ASSERT_EQ(err, "");
  std::string url = "/doc/" + doc["token"].get<std::string>();
  Resource r = get(url);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.type, "application/pdf");
  EXPECT_EQ(test::bodyText(r.doc), "%PDF-1.7 body");
  docs.releaseDoc(view);
  EXPECT_FALSE(get(url).found);
}

// Bytes the calling thread has read through system calls so far.
int64_t bytesReadHere() {
  // The kernel counts this per thread, so reads made by other threads do not disturb the figure.
  // "rchar: " is 7 characters long, hence the offset; -1 means the counter was not found.
  std::string io = test::slurp("/proc/thread-self/io");
  auto at = io.find("rchar: ");
  return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

// The request is answered on the UI thread: the answer holds the open file, and its bytes are read
// later, in pieces, on the engine's side.
TEST_F(ServeUITest, ADocumentIsOpenedForTheAnswerNotRead) {
  std::string path = dir / "large.pdf";
  test::spit(path, "%PDF-1.7 ");
  // Extends the 9 written bytes to 67108864 without writing the rest, which reads back as zeros.
  ASSERT_EQ(::truncate(path.c_str(), 64 << 20), 0);
  View view;
  std::string err;
  std::string url = "/doc/" + docs.openDoc(view, path, err)["token"].get<std::string>();
  // Taken after openDoc, so whatever opening reads is not counted; what follows may read less than
  // 65536 bytes of a file 1024 times that size.
  int64_t before = bytesReadHere();
  ASSERT_GE(before, 0);
  Resource r = get(url);
  win::Response response = win::responseFor({"", std::string(r.type), r.found, r.doc});
  EXPECT_LT(bytesReadHere() - before, 64 << 10);
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  ASSERT_TRUE(response.file);
  EXPECT_EQ(response.length, 64 << 20);

  std::optional<std::string> bytes;
  std::thread engine([&] { bytes = test::bodyText(response.file); });
  engine.join();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), size_t(64) << 20);
  EXPECT_TRUE(bytes->starts_with("%PDF-1.7 "));
}

}  // namespace
}  // namespace dorvo
