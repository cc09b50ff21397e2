// A drag source in its own process, for the end-to-end drop test: a small
// window at a given place; pressing the mouse in it starts a drag of either
// file URLs or plain text. QDrag::exec only tells the last effect the target
// offered, so the source also watches for the target's XdndFinished, which
// says whether the drop was done and with which effect. When the drag is
// over it prints "drag finished=<0|1> accepted=<0|1> action=<atom>" and
// exits. With --delete-on-move it deletes the dragged files when the target
// finished the drop as a done move, as a file manager does.
//
//   velmora-drag-source X Y [--delete-on-move] --files PATH...
//   velmora-drag-source X Y --text TEXT
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

struct DragPlan {
  QList<QUrl> files;
  QString text;
  bool deleteOnMove = false;
};

xcb_connection_t* Connection() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(const char* name) {
  xcb_connection_t* connection = Connection();
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string AtomName(xcb_atom_t atom) {
  if (atom == XCB_ATOM_NONE) return "none";
  xcb_connection_t* connection = Connection();
  std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
      xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr), &std::free);
  if (!reply) return "unknown";
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// Sees the XdndFinished message before Qt swallows it.
class FinishedWatch final : public QAbstractNativeEventFilter {
 public:
  FinishedWatch() : finishedAtom_(Atom("XdndFinished")) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    auto* client = static_cast<xcb_client_message_event_t*>(message);
    if (client->type != finishedAtom_) return false;
    finished = true;
    accepted = (client->data.data32[1] & 1) != 0;
    action = client->data.data32[2];
    return false;
  }

  bool finished = false;
  bool accepted = false;
  xcb_atom_t action = XCB_ATOM_NONE;

 private:
  xcb_atom_t finishedAtom_;
};

class SourceWindow final : public QWidget {
 public:
  SourceWindow(DragPlan plan, FinishedWatch& watch) : plan_(std::move(plan)), watch_(watch) {
    setWindowTitle("velmora drag source");
    setFixedSize(200, 200);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    auto* data = new QMimeData;
    if (plan_.files.isEmpty()) {
      data->setText(plan_.text);
    } else {
      data->setUrls(plan_.files);
    }
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    // The target still reads the data after the drop; stay until it has
    // answered, or Qt has given up on it and dropped the drag object.
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, drag] {
      if (watch_.finished || !drag) Report();
    });
    poll->start(20);
  }

 private:
  void Report() {
    const std::string action = AtomName(watch_.action);
    if (plan_.deleteOnMove && watch_.finished && watch_.accepted && action == "XdndActionMove") {
      for (const QUrl& file : plan_.files) QFile::remove(file.toLocalFile());
    }
    std::printf("drag finished=%d accepted=%d action=%s\n", watch_.finished ? 1 : 0,
                watch_.accepted ? 1 : 0, action.c_str());
    std::fflush(stdout);
    QApplication::exit(0);
  }

  DragPlan plan_;
  FinishedWatch& watch_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 5 || !Connection()) {
    std::fprintf(stderr, "usage (on X11): %s X Y [--delete-on-move] --files PATH... | --text TEXT\n",
                 argv[0]);
    return 2;
  }
  DragPlan plan;
  int next = 3;
  if (std::strcmp(argv[next], "--delete-on-move") == 0) {
    plan.deleteOnMove = true;
    ++next;
  }
  const bool files = std::strcmp(argv[next], "--files") == 0;
  for (int k = next + 1; k < argc; ++k) {
    if (files) {
      // From the name's bytes, as a file manager does: a name that is no
      // UTF-8 still names its file.
      plan.files << QUrl::fromEncoded("file://" + QByteArray(argv[k]).toPercentEncoding("/"));
    } else {
      plan.text = QString::fromUtf8(argv[k]);
    }
  }
  FinishedWatch watch;
  app.installNativeEventFilter(&watch);
  SourceWindow window(plan, watch);
  window.move(std::atoi(argv[1]), std::atoi(argv[2]));
  window.show();
  return app.exec();
}
