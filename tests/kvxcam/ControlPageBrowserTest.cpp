// The control page in a real browser (headless Chromium): it opens with the printed address,
// the preview shows the camera, choosing an effect, a background and dragging a zoom on the
// preview change what a camera client receives, and two browsers watch at once. It fits a
// phone-sized window, says in words when kvxcam restarted and when every preview place is
// taken, and a page of another origin that the same browser opens cannot change the camera.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/kvxcam/ControlTestSupport.h"
#include "tests/kvxcam/KvxCamProcess.h"
#include "tests/kvxcam/WebDriverSession.h"

using nlohmann::json;

namespace {

constexpr int kWindowWidth = 1200;
constexpr int kWindowHeight = 900;

// Waits until a camera frame passes `check` at (x, y) and (x2, y2), reading frames as they come.
bool CameraShows(CameraReader& camera, const std::function<bool(const DecodedPicture&)>& check, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  DecodedPicture frame;
  while (std::chrono::steady_clock::now() < until) {
    // Frames already on their way when a test makes its change show the old picture, so a failing
    // one is passed over for the next. The 200 ms cap brings the loop back to its deadline.
    if (camera.Next(&frame, 200) && frame.width > 0 && check(frame)) return true;
  }
  return false;
}

// Neighbouring channels may differ by 4: 76, 78, 75 passes, pure red does not. Black and white
// pass too, which is why the callers also ask for a brightness above 20.
bool IsGrey(const Rgb& c) { return std::abs(c.r - c.g) <= 4 && std::abs(c.g - c.b) <= 4; }

// The share of the screenshot's pixels in the preview's red quarter: a blank page has none.
double RedShare(const std::string& png) {
  DecodedPicture shot;
  if (!DecodePng(png, &shot)) return 0.0;
  size_t red = 0;
  // Near gives a bool that adds 0 or 1. With a slack of 30 a pixel counts when R is at least 225
  // and G and B are at most 30.
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) red += shot.Near(x, y, {255, 0, 0}, 30);
  return static_cast<double>(red) / (static_cast<double>(shot.width) * shot.height);
}

// Run as a function body in the page, hence the return. `complete` is true for a broken image as
// well, so naturalWidth has to confirm that a picture was decoded.
const char* kPreviewShowing =
    "const p = document.getElementById('preview'); return p.complete && p.naturalWidth > 0 && "
    "document.getElementById('st-source').textContent.includes('quarters.png');";

// gtest builds a new fixture for each test, so settings changed in one do not reach the next.
// Where a test changes the picture through the page, camera_ confirms it by a route outside the
// browser.
class ControlPageBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    driver_ = WebDriver::Start(&why);
    // A skip in SetUp also keeps the test body from running, so the bodies may rely on driver_.
    if (!driver_) GTEST_SKIP() << why;
    WriteQuarters(dir_.Path("quarters.png"));
    ns_ = FreshNamespace();
    // The namespace reaches kvxcam in its environment and this process through CameraReader's
    // constructor; the two must match for the reader to find this camera.
    cam_ = std::make_unique<KvxCamProcess>(std::vector<std::string>{"--picture", dir_.Path("quarters.png")},
                                           std::map<std::string, std::string>{{"PELLUCAM_NAMESPACE", ns_}});
    ASSERT_GT(cam_->port(), 0) << cam_->Errors();
    camera_ = std::make_unique<CameraReader>(ns_);
    ASSERT_TRUE(camera_->Open(5000));
  }

  // Checks with EXPECT because ASSERT needs a function returning void; null tells the caller to
  // stop. Pass `preview` as false when no preview can load, or the wait takes its full 20 seconds
  // and fails.
  std::unique_ptr<Browser> OpenPage(int width = kWindowWidth, int height = kWindowHeight,
                                    bool preview = true) {
    std::string why;
    std::unique_ptr<Browser> browser = driver_->Open(width, height, &why);
    EXPECT_TRUE(browser) << why;
    if (!browser) return nullptr;
    EXPECT_TRUE(browser->Navigate(cam_->url()));
    if (preview) {
      EXPECT_TRUE(browser->WaitFor(kPreviewShowing, 20000)) << "the preview shows no frame";
    }
    return browser;
  }

  // Drags on the preview from one point to another, given as fractions of its size.
  bool Drag(Browser& browser, double x0, double y0, double x1, double y1) {
    const json box = browser.Execute(
        "const r = document.getElementById('preview').getBoundingClientRect(); return [r.left, r.top, "
        "r.width, r.height];");
    if (!box.is_array() || box.size() != 4) return false;
    auto at = [&](double fx, double fy) {
      return json{{"type", "pointerMove"},
                  {"duration", 100},
                  {"origin", "viewport"},
                  {"x", static_cast<int>(box[0].get<double>() + fx * box[2].get<double>())},
                  {"y", static_cast<int>(box[1].get<double>() + fy * box[3].get<double>())}};
    };
    // The pointer is at the start before the button goes down, and passes through the middle so
    // that the page sees movement while the button is held.
    const json actions = json::array({{{"type", "pointer"},
                                       {"id", "mouse"},
                                       {"parameters", {{"pointerType", "mouse"}}},
                                       {"actions", json::array({at(x0, y0),
                                                                {{"type", "pointerDown"}, {"button", 0}},
                                                                at((x0 + x1) / 2, (y0 + y1) / 2),
                                                                at(x1, y1),
                                                                {{"type", "pointerUp"}, {"button", 0}}})}}});
    return browser.Perform(actions);
  }

  // Members are destroyed from last to first: the camera client goes before kvxcam, and kvxcam
  // before the directory holding its picture. Browsers are locals of a test, so they are gone
  // before driver_.
  std::unique_ptr<WebDriver> driver_;
  TempDir dir_;
  std::string ns_;
  std::unique_ptr<KvxCamProcess> cam_;
  std::unique_ptr<CameraReader> camera_;
};

TEST_F(ControlPageBrowserTest, ThePageShowsTheCameraAndItsControlsChangeWhatClientsReceive) {
  std::unique_ptr<Browser> browser = OpenPage();
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->Execute("return location.search;"), "")
      << "the token left the address bar for the cookie";
  const std::string shot = browser->Screenshot();
  std::ofstream(KVXCAM_SCREENSHOT, std::ios::binary) << shot;
  EXPECT_GT(RedShare(shot), 0.01) << "the screenshot (" << KVXCAM_SCREENSHOT
                                  << ") shows the picture's red quarter";
  EXPECT_EQ(browser->Execute(
                "const r = await fetch(document.querySelector('link[rel=icon]').href); return r.status;"),
            200)
      << "the page names an icon that is there (no 404 on every load)";

  // An effect chosen on the page reaches the camera.
  ASSERT_TRUE(browser->Click("#effect option[value='gray']"));
  // The point (40, 40) lies in the red quarter, so equal channels there come from the effect;
  // above 20 rules out a black frame, which is grey as well.
  EXPECT_TRUE(CameraShows(
      *camera_, [](const DecodedPicture& f) { return IsGrey(f.At(40, 40)) && f.At(40, 40).r > 20; }, 10000))
      << "the camera turned grey";
  ASSERT_TRUE(browser->Click("#effect option[value='none']"));
  ASSERT_TRUE(CameraShows(
      *camera_,
      [](const DecodedPicture& f) {
        return f.Near(40, 40, {255, 0, 0});
      },
      10000));

  // A rectangle dragged over the top right quarter of the preview zooms the camera into it.
  ASSERT_TRUE(Drag(*browser, 0.55, 0.05, 0.95, 0.45));
  // On the 320 x 240 picture the drag spans x 176 to 304 and y 12 to 108, inside the green quarter
  // (x from 160, y below 120). Unzoomed, the two corners tested would be red and white.
  EXPECT_TRUE(CameraShows(
      *camera_,
      [](const DecodedPicture& f) {
        return f.Near(10, 10, {0, 255, 0}) && f.Near(f.width - 10, f.height - 10, {0, 255, 0});
      },
      10000))
      << "the camera shows the green quarter only";
  ASSERT_TRUE(browser->Click("#zoom-reset"));
  EXPECT_TRUE(CameraShows(
      *camera_,
      [](const DecodedPicture& f) {
        return f.Near(10, 10, {255, 0, 0});
      },
      10000));
}

TEST_F(ControlPageBrowserTest, TheBackgroundIsChosenOnThePageBlurredOrAPicture) {
  std::unique_ptr<Browser> browser = OpenPage();
  ASSERT_TRUE(browser);
  // The quarters picture has nobody in it: blurred, the red and the blue quarters mix where they meet.
  ASSERT_TRUE(browser->Click("#background option[value='blur']"));
  EXPECT_TRUE(browser->WaitFor("return !document.getElementById('background-blur').hidden;", 5000))
      << "the strength slider shows for a blur";
  // Row 119 is the last red one and row 120 the first blue, so unblurred this point has no blue.
  // Column 80 keeps it far from the green and white half.
  EXPECT_TRUE(CameraShows(
      *camera_, [](const DecodedPicture& f) { return f.At(80, 119).r > 60 && f.At(80, 119).b > 60; }, 10000))
      << "the camera shows the room blurred";

  // A picture: its path typed on the page, then used.
  const std::string room = dir_.Path("room.png");
  WriteMagenta(room);
  ASSERT_TRUE(browser->Click("#background option[value='picture']"));
  EXPECT_TRUE(browser->WaitFor("return !document.getElementById('background-picture').hidden;", 5000));
  // The path goes in as an argument, so it needs no quoting inside the script. Setting `value`
  // from a script fires no event; the click that follows makes the page act on it.
  browser->Execute("document.getElementById('background-path').value = arguments[0];", json::array({room}));
  ASSERT_TRUE(browser->Click("#use-background"));
  EXPECT_TRUE(CameraShows(
      *camera_,
      [](const DecodedPicture& f) {
        return f.Near(40, 40, {200, 0, 200}, 4) && f.Near(280, 200, {200, 0, 200}, 4);
      },
      10000))
      << "the camera shows the picture behind (nobody is in front)";
  EXPECT_TRUE(
      browser->WaitFor("return document.getElementById('background').value === 'picture' && "
                       "document.getElementById('message').textContent === '';",
                       5000));
}

TEST_F(ControlPageBrowserTest, TwoBrowsersWatchAtOnce) {
  std::unique_ptr<Browser> first = OpenPage();
  ASSERT_TRUE(first);
  // Animated, the preview changes frame by frame: a first browser that still streams shows it.
  ASSERT_TRUE(first->Click("#effect option[value='wave']"));
  std::unique_ptr<Browser> second = OpenPage();
  ASSERT_TRUE(second);
  EXPECT_GT(RedShare(second->Screenshot()), 0.005);
  // Differing bytes 400 ms apart mean the page was drawn differently. This relies on wave moving
  // by itself: a still effect could give two equal shots from a working stream.
  const std::string a = first->Screenshot();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const std::string b = first->Screenshot();
  EXPECT_NE(a, b) << "the first browser's preview still moves";
  // A preview gone blank between the shots would differ as well, so red must still be there in the
  // later one.
  EXPECT_GT(RedShare(b), 0.005);
}

TEST_F(ControlPageBrowserTest, APhoneSizedWindowShowsEveryControlWithinItsWidth) {
  std::unique_ptr<Browser> browser = OpenPage();
  ASSERT_TRUE(browser);
  ASSERT_TRUE(browser->EmulateScreen(360, 740));
  ASSERT_TRUE(browser->WaitFor("return document.documentElement.clientWidth <= 360;", 5000))
      << browser->Execute("return document.documentElement.clientWidth;");
  // Collects offenders as text, such as 'effect 372.5', so a failure names them. Elements of zero
  // width are skipped, half a pixel is allowed for fractional layout, and scrollWidth catches
  // overflow by elements the selector leaves out.
  const json overflow = browser->Execute(
      "const width = document.documentElement.clientWidth; const out = [];"
      "if (document.documentElement.scrollWidth > width) out.push('page ' + "
      "document.documentElement.scrollWidth);"
      "for (const e of document.querySelectorAll('input, select, button, a.button, img, output, dd')) {"
      "  const r = e.getBoundingClientRect();"
      "  if (r.width > 0 && (r.left < 0 || r.right > width + 0.5)) out.push((e.id || e.tagName) + ' ' + "
      "r.right);"
      "}"
      "return out;");
  EXPECT_EQ(overflow, json::array()) << "these reach past the window's " << 360 << " pixels";
  std::ofstream(std::string(KVXCAM_SCREENSHOT) + ".narrow.png", std::ios::binary) << browser->Screenshot();
  // It still works there: an effect chosen reaches the camera.
  ASSERT_TRUE(browser->Click("#effect option[value='gray']"));
  EXPECT_TRUE(CameraShows(
      *camera_, [](const DecodedPicture& f) { return IsGrey(f.At(40, 40)) && f.At(40, 40).r > 20; }, 10000));
}

TEST_F(ControlPageBrowserTest, AfterKvxcamRestartsThePageSaysSoAndHowToReopenIt) {
  std::unique_ptr<Browser> browser = OpenPage();
  ASSERT_TRUE(browser);
  // The open page goes on asking this address, so the new kvxcam must listen on the same port.
  const int port = cam_->port();
  // The old process must be gone before the next statement: assigning to cam_ builds the new
  // KvxCamProcess first and destroys the old one afterwards, so without the interrupt both would
  // want the port at once.
  EXPECT_EQ(cam_->Interrupt(), 0);
  cam_ = std::make_unique<KvxCamProcess>(
      std::vector<std::string>{"--picture", dir_.Path("quarters.png"), "--port", std::to_string(port)},
      std::map<std::string, std::string>{{"PELLUCAM_NAMESPACE", ns_}});
  ASSERT_EQ(cam_->port(), port) << cam_->Errors();
  EXPECT_TRUE(
      browser->WaitFor("const note = document.getElementById('connection');"
                       "return !note.hidden && note.textContent.includes('kvxcam has restarted') &&"
                       "  note.textContent.includes('?token=');",
                       15000))
      << browser->Execute("return document.getElementById('connection').textContent;");
  const json shown = browser->Execute(
      "return [document.getElementById('state-badge').textContent,"
      "  document.getElementById('preview').hasAttribute('src'),"
      "  document.getElementById('effect').disabled || document.querySelector('#controls fieldset').disabled,"
      "  document.getElementById('message').textContent];");
  EXPECT_EQ(shown[0], "restarted") << "not \"playing\" any more";
  EXPECT_EQ(shown[1], false) << "the frozen preview is gone";
  EXPECT_EQ(shown[2], true) << "the controls are off";
  EXPECT_EQ(shown[3].get<std::string>().find("token"), std::string::npos)
      << "no developer's words: " << shown[3];
  // A change tried now leaves the menu showing what the camera does.
  browser->Execute(
      "const e = document.getElementById('effect'); e.value = 'sepia';"
      "e.dispatchEvent(new Event('change')); return true;");
  EXPECT_TRUE(browser->WaitFor("return document.getElementById('effect').value === 'none';", 5000));
}

TEST_F(ControlPageBrowserTest, WithEveryPreviewPlaceTakenThePageSaysSoInWords) {
  std::vector<std::unique_ptr<LoopbackPeer>> viewers;
  // Eight matches the number in the message awaited below. The vector keeps the connections open,
  // since destroying a LoopbackPeer closes its socket.
  for (int i = 0; i < 8; ++i) {
    viewers.push_back(std::make_unique<LoopbackPeer>(cam_->port()));
    viewers.back()->Send("GET /preview.mjpg HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(cam_->port()) +
                         "\r\nAuthorization: Bearer " + cam_->token() + "\r\n\r\n");
  }
  // Every place is taken once each stream has begun.
  for (auto& viewer : viewers) ASSERT_FALSE(viewer->ClosedByServer(300));
  std::unique_ptr<Browser> browser = OpenPage(kWindowWidth, kWindowHeight, false);
  ASSERT_TRUE(browser);
  EXPECT_TRUE(browser->WaitFor(
      "const note = document.getElementById('preview-note');"
      "return !note.hidden && note.textContent.includes('every preview slot (8) is in use');",
      15000))
      << browser->Execute("return document.getElementById('preview-note').textContent;");
  // A place that frees is taken up again.
  viewers.pop_back();
  EXPECT_TRUE(browser->WaitFor(kPreviewShowing, 20000));
  EXPECT_TRUE(browser->WaitFor("return document.getElementById('preview-note').hidden;", 5000));
}

// A page served from another port of 127.0.0.1, opened in the browser that holds the page's
// cookie, tries what such a page can: fetches with and without CORS, a form, the preview in
// an image. None of it changes the camera or shows its picture.
TEST_F(ControlPageBrowserTest, APageOfAnotherOriginCannotChangeOrSeeTheCamera) {
  std::unique_ptr<Browser> browser = OpenPage();
  ASSERT_TRUE(browser);
  // Cookies are not kept apart by port, so the one from the page just opened can go along with
  // requests to this address, while the other port makes the second page a different origin.
  const std::string target = "http://127.0.0.1:" + std::to_string(cam_->port());
  // A text/plain form sends name=value, so its field is split to make valid JSON: {"effect":
  // "gray", "x": "="}. The first fetch of each pair goes out without a preflight; the second, with
  // a JSON type and its own header, needs one. The title is set last, as the sign to stop waiting,
  // and carries the image's width, 0 if none was decoded.
  const std::string evil =
      "<!DOCTYPE html><html><body><iframe name=sink></iframe>"
      "<form id=f method=post enctype=text/plain target=sink action='" +
      target +
      "/api/settings'>"
      "<input name='{\"effect\": \"gray\", \"x\": \"' value='\"}'></form><script>"
      "(async () => {"
      "  const t = '" +
      target +
      "';"
      "  const bodies = [['/api/settings', '{\"effect\": \"gray\", \"brightness\": 90}'],"
      "                  ['/api/source', '{\"kind\": \"none\"}']];"
      "  for (const [path, body] of bodies) {"
      "    try { await fetch(t + path, {method: 'POST', mode: 'no-cors', credentials: 'include', body,"
      "                                 headers: {'Content-Type': 'text/plain'}}); } catch (e) {}"
      "    try { await fetch(t + path, {method: 'POST', credentials: 'include', body,"
      "            headers: {'Content-Type': 'application/json', 'X-Kvxcam-Request': '1'}}); } catch (e) {}"
      "  }"
      "  document.getElementById('f').submit();"
      "  const img = new Image();"
      "  await new Promise((done) => { img.onload = done; img.onerror = done; img.src = t + '/preview.mjpg';"
      "                                setTimeout(done, 5000); });"
      "  await new Promise((done) => setTimeout(done, 500));"
      "  document.title = 'done ' + img.naturalWidth;"
      "})();"
      "</script></body></html>";
  httplib::Server other;
  other.Get("/evil.html",
            [&](const httplib::Request&, httplib::Response& r) { r.set_content(evil, "text/html"); });
  const int otherPort = other.bind_to_any_port("127.0.0.1");
  ASSERT_GT(otherPort, 0);
  std::thread serving([&] { other.listen_after_bind(); });
  const json before = ApiClient(cam_->port(), cam_->token()).Status();
  EXPECT_TRUE(browser->Navigate("http://127.0.0.1:" + std::to_string(otherPort) + "/evil.html"));
  EXPECT_TRUE(browser->WaitFor("return document.title.startsWith('done');", 20000));
  EXPECT_EQ(browser->Execute("return document.title;"), "done 0") << "the preview did not show there";
  const json after = ApiClient(cam_->port(), cam_->token()).Status();
  // The whole status is not compared, since a running camera's counters, such as framesMade, move
  // on.
  EXPECT_EQ(after["settings"], before["settings"]);
  EXPECT_EQ(after["source"], before["source"]);
  // stop makes listen_after_bind return so that join can finish; destroying a joinable thread
  // would end the program. Keep the checks since the thread began as EXPECT: a failing ASSERT
  // would leave the test before the join.
  other.stop();
  serving.join();
}

}  // namespace
