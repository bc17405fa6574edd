// The review page overview writes beside the marks, opened in a real
// browser: Debian's Chromium, headless.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocks.hpp"
#include "harness.hpp"
#include "set.hpp"
#include "support.hpp"
#include "zip.hpp"

namespace fs = std::filesystem;

namespace {

// Chromium, where setup.sh --handouts installed it.
std::string chromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (access(path, X_OK) == 0)
      return path;
  return {};
}

// A socket listening on a port of this machine, to tell whether anything
// asked it for a page.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), size) == 0 && listen(fd, 8) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
      port = ntohs(at.sin_port);
  }
  ~Listener() { close(fd); }
  // Whether a connection is waiting: one was made while the page was open.
  bool asked() const {
    const int c = accept(fd, nullptr, nullptr);
    if (c >= 0)
      close(c);
    return c >= 0;
  }
};

// A changed program of `set`: its digest at L is `word`'s.
std::string changed(const Set& set, const std::string& word) {
  std::string bytes = read_bytes(kProgramsDir / set.name);
  bytes.replace(bytes.find(block_of(set)) + set.leading.size(), 20, sha1(word));
  return bytes;
}

// The page shows every student and puts the ones to look at first; what a
// student wrote is text, never markup: a planted script does not run and a
// planted image asks nothing of anyone, and the page loads nothing at all.
TEST(Review, APageOpenedInABrowserShowsEveryStudentAndRunsNothingOfTheirs) {
  const std::string browser = chromium();
  if (browser.empty())
    GTEST_SKIP() << "chromium is not installed: ./setup.sh --handouts installs it";
  Listener listener;
  ASSERT_NE(listener.port, 0);
  TempDir dir;
  std::vector<Set> sets;
  for (const char* name : {"passgate_v1", "passgate_v2", "passgate_v3"})
    sets.push_back(load_sound(kVariantsDir / (std::string(name) + ".variant")));
  std::string roster = "name,identifier\n",
              sheet = "First name,Surname,ID number,Email address,Assignment: Task 4 (Real)\n";
  for (const Set& s : sets) {
    roster += s.name + "," + s.identifier + "\n";
    sheet += "A,B," + s.identifier + "," + s.name + "@example.org,-\n";
  }
  write_bytes(dir / "roster.csv", roster);
  write_bytes(dir / "export.csv", sheet);
  const std::string script = "<script>document.title='PWNED'</script>";
  const std::string image = "<img src=http:\\\\127.0.0.1:" + std::to_string(listener.port) + ">";
  const std::string l = std::to_string(sets[0].leading.size());
  fs::create_directories(dir / "handins/passgate_v1");
  write_bytes(dir / "handins/passgate_v1/passgate_v1", changed(sets[0], "w1"));
  write_bytes(dir / "handins/passgate_v1/answers.txt", "word: w1\nL: " + l + "\n");
  // What a student names the files in their zip reaches the page as text:
  // two texts whose answers differ are named there with their paths.
  std::string zip;
  ZipWriter writer([&](std::string_view bytes) {
    zip += bytes;
    return true;
  });
  ASSERT_TRUE(writer.add("passgate_v2", changed(sets[1], "w2"), false, false));
  ASSERT_TRUE(writer.add(script + "/answers.txt", "word: w2\nL: 3\n", false, false));
  ASSERT_TRUE(writer.add(image + "/answers.txt", "word: other\n", false, false));
  ASSERT_TRUE(writer.finish());
  write_bytes(dir / "handins/passgate_v2.zip", zip);
  const Result r = run(
      kVariantTool, {},
      {"overview", "--key", dir / "roster.csv", "--sets", kVariantsDir, "--programs", kProgramsDir,
       "--marks-from", dir / "export.csv", "--marks", dir / "marks.csv", dir / "handins"});
  ASSERT_TRUE(fs::exists(dir / "marks-review.html")) << r.err;
  const Result shown =
      run(browser, {},
          {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
           "--user-data-dir=" + (dir / "profile").string(), "--dump-dom",
           "file://" + (dir / "marks-review.html").string()});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const std::string& dom = shown.out;
  for (const Set& s : sets)
    EXPECT_NE(dom.find(s.name), std::string::npos) << s.name << " is not on the page";
  const std::size_t first = dom.find("id=\"review\""), every = dom.find("id=\"students\"");
  ASSERT_NE(first, std::string::npos) << dom;
  ASSERT_LT(first, every) << dom;
  // passgate_v2's answers differ: named among those to look at first.
  const std::size_t named = dom.find("passgate_v2", first);
  EXPECT_LT(named, every) << dom;
  EXPECT_NE(dom.find("&lt;script&gt;document.title="), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<title>PWNED"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<img"), std::string::npos) << dom;
  EXPECT_FALSE(listener.asked()) << "the page asked for " << image;
}

}  // namespace
