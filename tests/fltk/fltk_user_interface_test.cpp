// Runs the real window and boxes on the X display that $DISPLAY names (Xvfb in
// CI) and drives them with xdotool, as an operator would. Skipped without a
// display. BANSLIP_UI_SCREENSHOTS=<folder> also saves window.png and
// error-box.png there.
#include "fltk/fltk_user_interface.h"

#include <FL/Fl.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "posix/signalfd_watch.h"
#include "tests/support/screen.h"

// After gtest: Xlib's macros (None, Bool, ...) break its headers.
// clang-format off
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace banslip {
namespace {

constexpr int kWindowWidth = 312;
constexpr int kWindowHeight = 54;

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
  bool viewable = false;
};

// Where the X server has the window, in screen coordinates.
Geometry ServerGeometry(Window xid) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(fl_display, xid, &attributes);
  Geometry g;
  Window child = 0;
  XTranslateCoordinates(fl_display, xid, RootWindow(fl_display, fl_screen), 0, 0, &g.x, &g.y,
                        &child);
  g.w = attributes.width;
  g.h = attributes.height;
  g.viewable = attributes.map_state == IsViewable;
  return g;
}

bool ExistsOnServer(Window xid) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  XQueryTree(fl_display, RootWindow(fl_display, fl_screen), &root, &parent, &children, &count);
  bool found = false;
  for (unsigned int i = 0; i < count; ++i) found = found || children[i] == xid;
  if (children != nullptr) XFree(children);
  return found;
}

// The 32-bit items of a window property (atoms, cardinals, ...).
std::vector<unsigned long> Property32(Window xid, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(fl_display, xid, XInternAtom(fl_display, name, False), 0, 4096, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      items.assign(longs, longs + count);
    }
    XFree(data);
  }
  return items;
}

std::string Utf8Property(Window xid, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(fl_display, xid, XInternAtom(fl_display, name, False), 0, 1024, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 8) text.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return text;
}

bool HasAtom(const std::vector<unsigned long>& atoms, const char* name) {
  const Atom wanted = XInternAtom(fl_display, name, False);
  for (unsigned long atom : atoms) {
    if (atom == wanted) return true;
  }
  return false;
}

// Pixels in the window's rectangle that differ from the pixel at its top-left
// corner: zero for an unpainted or blank area.
int InkedPixels(Window xid, int x, int y, int w, int h) {
  XImage* image = XGetImage(fl_display, xid, x, y, w, h, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  const unsigned long background = XGetPixel(image, 0, 0);
  int inked = 0;
  for (int row = 0; row < h; ++row) {
    for (int column = 0; column < w; ++column) inked += XGetPixel(image, column, row) != background;
  }
  XDestroyImage(image);
  return inked;
}

int Shell(const std::string& command) {
  return std::system(command.c_str());
}

// The window with what a window manager draws around it, and `margin` more.
void SaveScreenshot(const char* file, Window xid, int margin) {
  const char* folder = std::getenv("BANSLIP_UI_SCREENSHOTS");
  if (folder == nullptr || *folder == '\0') return;
  XSync(fl_display, False);
  const Geometry g = ServerGeometry(xid);
  std::vector<unsigned long> frame =
      Property32(xid, "_NET_FRAME_EXTENTS");  // left right top bottom
  frame.resize(4, 0);
  const int left = g.x - static_cast<int>(frame[0]) - margin;
  const int top = g.y - static_cast<int>(frame[2]) - margin;
  const int width = g.w + static_cast<int>(frame[0] + frame[1]) + 2 * margin;
  const int height = g.h + static_cast<int>(frame[2] + frame[3]) + 2 * margin;
  Shell("import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) + "+" +
        std::to_string(left) + "+" + std::to_string(top) + " +repage '" + std::string(folder) +
        "/" + file + "'");
}

std::vector<Fl_Window*> ShownWindows() {
  std::vector<Fl_Window*> windows;
  for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) {
    windows.push_back(w);
  }
  return windows;
}

Fl_Widget* ChildLabelled(Fl_Window* window, const std::string& label) {
  for (int i = 0; i < window->children(); ++i) {
    Fl_Widget* child = window->child(i);
    if (child->label() != nullptr && label == child->label()) return child;
  }
  return nullptr;
}

// What an error box showed, as seen by the operator's side of the test.
struct BoxSeen {
  bool seen = false;
  Geometry geometry;
  std::string net_wm_name;
  std::string wm_name;
  bool modal = false;
  bool dialog = false;
  bool has_text = false;
  bool has_ok_button = false;
  bool icon_inked = false;
  bool transient_for_main = false;
  bool main_still_viewable = false;
  int closer_status = -1;
};

// Watches for the box from inside the box's own event loop (FLTK timeouts run
// there), records it and then closes it from outside with `closer`.
class BoxWatcher {
 public:
  BoxWatcher(std::string text, std::string closer, Window main_xid = 0, std::string screenshot = "")
      : text_(std::move(text)),
        closer_(std::move(closer)),
        main_xid_(main_xid),
        screenshot_(std::move(screenshot)) {
    Fl::add_timeout(0.05, Poll, this);
    Fl::add_timeout(15.0, GiveUp, this);
  }
  ~BoxWatcher() {
    Fl::remove_timeout(Poll, this);
    Fl::remove_timeout(GiveUp, this);
  }

  BoxSeen seen;
  bool gave_up = false;

 private:
  static void Poll(void* data) { static_cast<BoxWatcher*>(data)->Look(); }

  // Nobody pressed OK in time: close the box so that the test fails instead of hanging.
  static void GiveUp(void* data) {
    auto* self = static_cast<BoxWatcher*>(data);
    self->gave_up = true;
    if (Fl_Window* box = Fl::modal()) box->hide();
  }

  void Look() {
    Fl_Window* box = Fl::modal();
    if (box == nullptr || seen.seen || !ServerGeometry(fl_xid(box)).viewable) {
      if (!seen.seen) Fl::repeat_timeout(0.05, Poll, this);
      return;
    }
    XSync(fl_display, False);
    Fl::flush();
    XSync(fl_display, False);
    const Window xid = fl_xid(box);
    seen.seen = true;
    seen.geometry = ServerGeometry(xid);
    seen.net_wm_name = Utf8Property(xid, "_NET_WM_NAME");
    seen.wm_name = Utf8Property(xid, "WM_NAME");
    seen.modal = HasAtom(Property32(xid, "_NET_WM_STATE"), "_NET_WM_STATE_MODAL");
    seen.has_text = ChildLabelled(box, text_) != nullptr;
    Fl_Widget* ok = ChildLabelled(box, "OK");
    seen.has_ok_button = dynamic_cast<Fl_Return_Button*>(ok) != nullptr;
    seen.icon_inked = InkedPixels(xid, 16, 16, 32, 32) > 100;
    if (main_xid_ != 0) {
      const std::vector<unsigned long> transient = Property32(xid, "WM_TRANSIENT_FOR");
      seen.transient_for_main = transient.size() == 1 && transient[0] == main_xid_;
      seen.main_still_viewable = ServerGeometry(main_xid_).viewable;
    }
    seen.dialog = HasAtom(Property32(xid, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG");
    if (!screenshot_.empty()) SaveScreenshot(screenshot_.c_str(), xid, 8);
    std::string command = closer_;
    if (ok != nullptr && command.find("{ok_x}") != std::string::npos) {
      command.replace(command.find("{ok_x}"), 6, std::to_string(ok->x() + ok->w() / 2));
      command.replace(command.find("{ok_y}"), 6, std::to_string(ok->y() + ok->h() / 2));
    }
    const size_t id = command.find("{id}");
    if (id != std::string::npos) command.replace(id, 4, std::to_string(xid));
    seen.closer_status = Shell(command);
  }

  std::string text_;
  std::string closer_;
  Window main_xid_;
  std::string screenshot_;
};

class FltkUserInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    screen_.emplace(display);
    // An X server started without -noreset refuses connections for a moment
    // after its last client has left, as a test before this one has.
    for (int attempt = 0; attempt < 30 && ui_ == nullptr; ++attempt) {
      if (attempt > 0) usleep(100 * 1000);
      ui_ = FltkUserInterface::TryOpen();
    }
    ASSERT_NE(ui_, nullptr) << "cannot open display " << display;
  }
  void TearDown() override { screen_.reset(); }

  int ScreenWidth() const { return DisplayWidth(fl_display, fl_screen); }
  int ScreenHeight() const { return DisplayHeight(fl_display, fl_screen); }

  std::unique_ptr<FltkUserInterface> ui_;
  std::optional<testing::ScreenLock> screen_;
};

TEST_F(FltkUserInterfaceTest, RunShowsThePaintedWindowCentredRunsTheActivationAndHidesIt) {
  int activations = 0;
  Window xid = 0;
  ui_->Run([&] {
    ++activations;
    const std::vector<Fl_Window*> windows = ShownWindows();
    ASSERT_EQ(windows.size(), 1u);
    Fl_Window* window = windows[0];
    xid = fl_xid(window);
    const Geometry g = ServerGeometry(xid);
    EXPECT_TRUE(g.viewable);
    EXPECT_EQ(g.w, kWindowWidth);
    EXPECT_EQ(g.h, kWindowHeight);
    EXPECT_EQ(g.x, (ScreenWidth() - kWindowWidth) / 2);
    EXPECT_EQ(g.y, (ScreenHeight() - kWindowHeight) / 2);

    // No decorations, out of the task bar and the pager, no caption text.
    const std::vector<unsigned long> motif = Property32(xid, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_TRUE(motif[0] & 2) << "decorations flag";
    EXPECT_EQ(motif[2], 0u) << "decorations";
    const std::vector<unsigned long> state = Property32(xid, "_NET_WM_STATE");
    EXPECT_TRUE(HasAtom(state, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(HasAtom(state, "_NET_WM_STATE_SKIP_PAGER"));
    EXPECT_TRUE(HasAtom(Property32(xid, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_UTILITY"));
    EXPECT_EQ(Utf8Property(xid, "_NET_WM_NAME"), "");
    // The picture doubles as the window's icon: 32 x 32, then its pixels.
    const std::vector<unsigned long> icon = Property32(xid, "_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2u);
    EXPECT_EQ(icon[0], 32u);
    EXPECT_EQ(icon[1], 32u);
    EXPECT_EQ(icon.size(), 2u + 32 * 32);

    // The picture and the label are where they belong, and already drawn: the
    // job holds the thread from here on, so nothing would paint them later.
    Fl_Widget* label = ChildLabelled(window, "Imprimindo bloquetos bancários ...");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->x(), 78);
    EXPECT_EQ(label->y(), 21);
    EXPECT_GT(label->w(), 150);
    EXPECT_LE(label->x() + label->w(), kWindowWidth - 4);
    EXPECT_LE(label->y() + label->h(), kWindowHeight - 4);
    EXPECT_GT(InkedPixels(xid, label->x(), label->y(), label->w(), label->h()), 200);
    Fl_Widget* picture = nullptr;
    for (int i = 0; i < window->children(); ++i) {
      if (window->child(i)->image() != nullptr) picture = window->child(i);
    }
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->x(), 12);
    EXPECT_EQ(picture->y(), 12);
    EXPECT_EQ(picture->w(), 32);
    EXPECT_EQ(picture->h(), 32);
    EXPECT_GT(InkedPixels(xid, 12, 12, 32, 32), 300);

    // Escape and the window manager's close leave the window up.
    Shell("xdotool windowfocus --sync " + std::to_string(xid) + " key Escape");
    XSync(fl_display, False);
    ui_->ProcessPendingEvents();
    window->do_callback();
    EXPECT_TRUE(window->shown());
    SaveScreenshot("window.png", xid, 16);
  });
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(ShownWindows().empty());
  XSync(fl_display, False);
  EXPECT_FALSE(ExistsOnServer(xid));
}

TEST_F(FltkUserInterfaceTest, RunHidesTheWindowWhenTheActivationThrows) {
  EXPECT_THROW(ui_->Run([] { throw std::runtime_error("falha"); }), std::runtime_error);
  EXPECT_TRUE(ShownWindows().empty());
  // And the window comes back for a later run.
  bool shown = false;
  ui_->Run([&] { shown = ShownWindows().size() == 1 && ShownWindows()[0]->visible(); });
  EXPECT_TRUE(shown);
}

TEST_F(FltkUserInterfaceTest, ErrorBoxShowsTitleIconTextAndOkAndReturnsWhenTheOperatorClosesIt) {
  const std::string text =
      "Ocorreu o erro 3024 - Arquivo 'C:\\DADOS\\BASE.MDB' não encontrado: ação@1!\r\n"
      "(RotinasBloquetosMatriciais.pImpressaoDuplicatas)";
  const std::string shown_text =
      "Ocorreu o erro 3024 - Arquivo 'C:\\DADOS\\BASE.MDB' não encontrado: ação@1!\n"
      "(RotinasBloquetosMatriciais.pImpressaoDuplicatas)";
  struct Closer {
    const char* name;
    const char* command;
    const char* screenshot;
  };
  const Closer closers[] = {
      {"Enter", "xdotool windowfocus --sync {id} key Return", "error-box.png"},
      {"Escape", "xdotool windowfocus --sync {id} key Escape", ""},
      {"click on OK", "xdotool mousemove --window {id} {ok_x} {ok_y} click 1", ""},
  };
  for (const Closer& closer : closers) {
    SCOPED_TRACE(closer.name);
    BoxWatcher watcher(shown_text, closer.command, 0, closer.screenshot);
    ui_->ShowError(text);
    EXPECT_FALSE(watcher.gave_up) << "the box did not close";
    const BoxSeen& seen = watcher.seen;
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.net_wm_name, "Imprime Bloqueto");
    EXPECT_EQ(seen.wm_name, "Imprime Bloqueto");
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.dialog);
    EXPECT_TRUE(seen.has_text) << "text with its line break";
    EXPECT_TRUE(seen.has_ok_button);
    EXPECT_TRUE(seen.icon_inked);
    EXPECT_EQ(seen.closer_status, 0);
    EXPECT_NEAR(seen.geometry.x + seen.geometry.w / 2, ScreenWidth() / 2, 1);
    EXPECT_NEAR(seen.geometry.y + seen.geometry.h / 2, ScreenHeight() / 2, 1);
    EXPECT_EQ(Fl::modal(), nullptr);
    EXPECT_TRUE(ShownWindows().empty());
  }
}

TEST_F(FltkUserInterfaceTest, ErrorBoxDuringRunStaysAboveTheWindowAndTheJobGoesOnAfterOk) {
  std::vector<std::string> steps;
  ui_->Run([&] {
    Fl_Window* window = ShownWindows().at(0);
    const Window main_xid = fl_xid(window);
    {
      BoxWatcher watcher("Cliente não encontrado para impressão do bloqueto!",
                         "xdotool windowfocus --sync {id} key Return", main_xid);
      ui_->ShowError("Cliente não encontrado para impressão do bloqueto!");
      EXPECT_FALSE(watcher.gave_up);
      EXPECT_TRUE(watcher.seen.has_text);
      EXPECT_TRUE(watcher.seen.transient_for_main);
      EXPECT_TRUE(watcher.seen.main_still_viewable);
    }
    steps.push_back("after first box");
    {
      BoxWatcher watcher("segunda", "xdotool windowfocus --sync {id} key Return", main_xid);
      ui_->ShowError("segunda");
      EXPECT_FALSE(watcher.gave_up);
    }
    steps.push_back("after second box");
    EXPECT_TRUE(ServerGeometry(main_xid).viewable);
  });
  EXPECT_EQ(steps, (std::vector<std::string>{"after first box", "after second box"}));
  EXPECT_TRUE(ShownWindows().empty());
}

// A run asked to stop has nobody left to press OK: the box that is up closes
// by itself when the signal comes, and later boxes do not wait at all.
TEST_F(FltkUserInterfaceTest, ErrorBoxGivesWayToASignalThatAsksTheRunToStop) {
  // Blocks SIGTERM in this test process from here on, as the programs do.
  SignalfdWatch watch;
  std::unique_ptr<FltkUserInterface> ui = FltkUserInterface::TryOpen(&watch);
  ASSERT_NE(ui, nullptr);
  size_t shown_before_the_signal = 0;
  Fl::add_timeout(
      0.3, [](void* shown) { *static_cast<size_t*>(shown) = ShownWindows().size(); },
      &shown_before_the_signal);
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ::kill(::getpid(), SIGTERM);
  });
  const auto started = std::chrono::steady_clock::now();
  ui->ShowError("Cliente não encontrado para impressão do bloqueto!");
  const auto waited = std::chrono::steady_clock::now() - started;
  sender.join();
  EXPECT_EQ(shown_before_the_signal, 1u) << "the box was up";
  EXPECT_GE(waited, std::chrono::milliseconds(500));
  EXPECT_LT(waited, std::chrono::seconds(10)) << "the box held the run";
  EXPECT_TRUE(ShownWindows().empty());
  EXPECT_EQ(watch.Interruption(), SIGTERM) << "the signal is still the job's to see";

  const auto later = std::chrono::steady_clock::now();
  ui->ShowError("Ocorreu o erro 18 - Trabalho interrompido");
  EXPECT_LT(std::chrono::steady_clock::now() - later, std::chrono::seconds(1));
  EXPECT_TRUE(ShownWindows().empty());
}

// Runs in a fresh child process: a display opened by another test would
// otherwise be reused.
TEST(FltkUserInterfaceOpenTest, TryOpenGivesNothingWhenNoDisplayCanBeOpened) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        std::exit(FltkUserInterface::TryOpen() == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":4093", 1);  // no server there
        std::exit(FltkUserInterface::TryOpen() == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace banslip
