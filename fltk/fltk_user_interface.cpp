#include "fltk/fltk_user_interface.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fltk/printer_icon.xpm"

namespace banslip {

// The window of Run: remembers whether it has been drawn since it was shown.
class FltkStatusWindow : public Fl_Window {
 public:
  using Fl_Window::Fl_Window;

  void show() override {
    painted_ = false;
    Fl_Window::show();
  }
  void draw() override {
    Fl_Window::draw();
    painted_ = true;
  }
  bool painted() const { return painted_; }

 private:
  bool painted_ = false;
};

namespace {

constexpr const char* kWindowText = "Imprimindo bloquetos bancários ...";
constexpr int kWindowWidth = 312;
constexpr int kWindowHeight = 54;
constexpr Fl_Font kFont = FL_HELVETICA;
constexpr Fl_Fontsize kFontSize = 12;

// Closing or Escape must not hide the window while the job runs.
void IgnoreClose(Fl_Widget*, void*) {}

void CentreOnScreen(Fl_Window* window) {
  int x = 0, y = 0, w = 0, h = 0;
  Fl::screen_work_area(x, y, w, h, 0);
  window->position(x + (w - window->w()) / 2, y + (h - window->h()) / 2);
}

// The window manager hints this program sets, interned before the windows are
// mapped: interning is a round trip, and a round trip between the map request
// and the properties would let a window manager read a window before they are
// set.
struct HintAtoms {
  Atom state;
  Atom skip_taskbar;
  Atom skip_pager;
  Atom modal;
  Atom window_type;
  Atom utility;
  Atom dialog;
};

HintAtoms InternHintAtoms() {
  const char* names[] = {"_NET_WM_STATE",
                         "_NET_WM_STATE_SKIP_TASKBAR",
                         "_NET_WM_STATE_SKIP_PAGER",
                         "_NET_WM_STATE_MODAL",
                         "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_UTILITY",
                         "_NET_WM_WINDOW_TYPE_DIALOG"};
  Atom atoms[7];
  XInternAtoms(fl_display, const_cast<char**>(names), 7, False, atoms);
  return {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5], atoms[6]};
}

// Gives a window that has just been shown its type and states. The properties
// reach the server right behind the map request; a window manager that has
// already taken the window in listens only to the client messages.
void SetWindowHints(Window xid, const HintAtoms& atoms, Atom type, std::vector<Atom> states) {
  XChangeProperty(fl_display, xid, atoms.window_type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  XChangeProperty(fl_display, xid, atoms.state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states.data()),
                  static_cast<int>(states.size()));
  for (Atom state : states) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = atoms.state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
    event.xclient.data.l[1] = static_cast<long>(state);
    event.xclient.data.l[3] = 1;  // asked by an application
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }
}

// The job that follows keeps this thread busy, so what is not on the screen
// now stays blank until the job ends. Bounded, so that a window manager that
// never maps the window cannot hold the job.
void WaitUntilPainted(const FltkStatusWindow& window) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!window.painted() && std::chrono::steady_clock::now() < deadline) Fl::wait(0.05);
  Fl::flush();
  XSync(fl_display, False);
}

std::string WithLineFeeds(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

// The stop sign of error boxes: a red disc with a white cross.
class StopIcon : public Fl_Widget {
 public:
  StopIcon(int x, int y) : Fl_Widget(x, y, 32, 32) {}

  void draw() override {
    fl_color(fl_rgb_color(200, 32, 32));
    fl_pie(x(), y(), 31, 31, 0, 360);
    fl_color(fl_rgb_color(128, 16, 16));
    fl_arc(x(), y(), 31, 31, 0, 360);
    fl_color(FL_WHITE);
    fl_line_style(FL_SOLID | FL_CAP_ROUND, 3);
    fl_line(x() + 10, y() + 10, x() + 20, y() + 20);
    fl_line(x() + 20, y() + 10, x() + 10, y() + 20);
    fl_line_style(0);
  }
};

// Draws its text as written. An Fl_Box label would take "@..." for one of
// FLTK's symbols and drop the text from the last "@" on. The label still
// carries the text (not drawn) for whoever walks the widgets.
class MessageText : public Fl_Widget {
 public:
  MessageText(int x, int y, int w, int h, std::string text, bool wrap)
      : Fl_Widget(x, y, w, h), text_(std::move(text)), wrap_(wrap) {
    label(text_.c_str());
    labeltype(FL_NO_LABEL);
  }

  void draw() override {
    fl_font(kFont, kFontSize);
    fl_color(FL_FOREGROUND_COLOR);
    Fl_Align align = FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP;
    if (wrap_) align |= FL_ALIGN_WRAP;
    fl_draw(text_.c_str(), x(), y(), w(), h(), align, nullptr, 0);
  }

 private:
  std::string text_;
  bool wrap_;
};

void CloseBox(Fl_Widget* button, void*) {
  button->window()->hide();
}

std::unique_ptr<Fl_Window> BuildErrorBox(const std::string& text) {
  constexpr int kMargin = 16;
  constexpr int kIconSize = 32;
  constexpr int kGap = 14;
  constexpr int kMaxTextWidth = 480;
  constexpr int kMinWidth = 240;
  constexpr int kButtonWidth = 88;
  constexpr int kButtonHeight = 26;

  fl_font(kFont, kFontSize);
  int text_w = 0, text_h = 0;
  fl_measure(text.c_str(), text_w, text_h, 0);
  const bool wrap = text_w > kMaxTextWidth;
  if (wrap) {
    text_w = kMaxTextWidth;
    text_h = 0;
    fl_measure(text.c_str(), text_w, text_h, 0);
  }
  const int content_h = std::max(kIconSize, text_h);
  const int text_x = kMargin + kIconSize + kGap;
  const int width = std::max(text_x + text_w + kMargin, kMinWidth);
  const int button_y = kMargin + content_h + kGap;
  const int height = button_y + kButtonHeight + 12;

  auto box = std::make_unique<Fl_Window>(width, height, kProgramTitle);
  box->xclass("ImprimeBloqueto");
  new StopIcon(kMargin, kMargin);
  // A short text sits level with the icon's middle, as a line of a dialog does.
  new MessageText(text_x, kMargin + (content_h - text_h) / 2, text_w, text_h, text, wrap);
  auto* ok =
      new Fl_Return_Button((width - kButtonWidth) / 2, button_y, kButtonWidth, kButtonHeight, "OK");
  ok->labelsize(kFontSize);
  ok->callback(CloseBox);
  box->end();
  box->set_modal();
  return box;
}

// What a box waits for besides OK: a signal that asks the run to stop.
struct BoxUnderWatch {
  InterruptionWatch* interruptions;
  Fl_Window* box;
};

void CloseOnInterruption(int, void* data) {
  auto* watched = static_cast<BoxUnderWatch*>(data);
  // Asking takes the signal off the descriptor, which would stay readable
  // otherwise; the job asks again and gets the same answer.
  if (watched->interruptions->Interruption() != 0) watched->box->hide();
}

// The box as the console shows it: one write, flushed.
void WriteToStandardError(const std::string& text) {
  std::string body = std::string("[") + kProgramTitle + "]\n" + text;
  if (body.back() != '\n') body += '\n';
  body += '\n';
  std::fwrite(body.data(), 1, body.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::unique_ptr<FltkUserInterface> FltkUserInterface::TryOpen(InterruptionWatch* interruptions) {
  if (fl_display == nullptr) {
    // Checked here because FLTK's own opening ends the process when it fails.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    fl_open_display(display);
  }
  return std::unique_ptr<FltkUserInterface>(new FltkUserInterface(interruptions));
}

FltkUserInterface::FltkUserInterface(InterruptionWatch* interruptions)
    : picture_(std::make_unique<Fl_Pixmap>(printer_icon_xpm)),
      icon_(std::make_unique<Fl_RGB_Image>(picture_.get())),
      window_(std::make_unique<FltkStatusWindow>(kWindowWidth, kWindowHeight)),
      interruptions_(interruptions) {
  window_->border(0);
  window_->box(FL_UP_BOX);
  window_->xclass("ImprimeBloqueto");
  window_->callback(IgnoreClose);
  auto* picture = new Fl_Box(12, 12, 32, 32);
  picture->box(FL_NO_BOX);
  picture->image(picture_.get());
  auto* label = new Fl_Box(78, 21, 0, 0, kWindowText);
  label->box(FL_NO_BOX);
  label->labelfont(kFont);
  label->labelsize(kFontSize);
  label->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
  int label_w = 0, label_h = 0;
  label->measure_label(label_w, label_h);
  label->size(label_w, label_h);
  window_->end();
  window_->icon(icon_.get());
}

FltkUserInterface::~FltkUserInterface() = default;

void FltkUserInterface::Run(const std::function<void()>& activation) {
  const HintAtoms atoms = InternHintAtoms();
  CentreOnScreen(window_.get());
  window_->show();
  SetWindowHints(fl_xid(window_.get()), atoms, atoms.utility,
                 {atoms.skip_taskbar, atoms.skip_pager});

  struct HideOnExit {
    Fl_Window* window;
    ~HideOnExit() {
      window->hide();
      XSync(fl_display, False);
    }
  } hide_on_exit{window_.get()};

  WaitUntilPainted(*window_);
  activation();
}

void FltkUserInterface::ShowError(const std::string& text) {
  if (interruptions_ != nullptr && interruptions_->Interruption() != 0) {
    WriteToStandardError(WithLineFeeds(text));
    return;
  }
  std::unique_ptr<Fl_Window> box = BuildErrorBox(WithLineFeeds(text));
  const HintAtoms atoms = InternHintAtoms();
  CentreOnScreen(box.get());
  box->show();
  SetWindowHints(fl_xid(box.get()), atoms, atoms.dialog, {atoms.modal});
  BoxUnderWatch watched{interruptions_, box.get()};
  const int signals = interruptions_ != nullptr ? interruptions_->Descriptor() : -1;
  if (signals >= 0) Fl::add_fd(signals, FL_READ, CloseOnInterruption, &watched);
  while (box->shown()) Fl::wait();
  if (signals >= 0) Fl::remove_fd(signals, FL_READ);
  // Let what the box covered repaint before the job takes the thread again.
  XSync(fl_display, False);
  Fl::check();
  XSync(fl_display, False);
}

void FltkUserInterface::ProcessPendingEvents() {
  Fl::check();
}

}  // namespace banslip

#if defined(__SANITIZE_ADDRESS__)
// Xft's font matching leaves fontconfig patterns that nothing can free; without
// this every sanitizer run that opens the window would end in a leak report.
// The sanitizer looks the hook up in the program, so it must stay visible
// when the rest of this file is hidden inside the window module.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif
