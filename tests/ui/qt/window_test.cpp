// The desktop window: where every control sits, what it says, and how the model's state shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/form1.h"
#include "tests/ui/qt/qt_rig.h"
#include "ui/qt/layout.h"
#include "ui/qt/pictures.h"

namespace omra::qt::test {
namespace {

// The window as the operator has always known it, at 96 dpi.
struct Placement {
  ControlId id;
  ControlId parent;
  int left, top, width, height;
};
constexpr Placement kExpected[] = {
    {ControlId::kGroupBox1, ControlId::kForm, 4, -1, 293, 65},
    {ControlId::kSelDevice, ControlId::kGroupBox1, 30, 25, 227, 21},
    {ControlId::kGroupBox2, ControlId::kForm, 4, 71, 293, 50},
    {ControlId::kEdit1, ControlId::kGroupBox2, 31, 16, 226, 21},
    {ControlId::kBitBtn1, ControlId::kGroupBox2, 190, 16, 75, 25},
    {ControlId::kBitBtn2, ControlId::kForm, 49, 128, 75, 25},
    {ControlId::kSpeedButton1, ControlId::kForm, 137, 128, 23, 22},
    {ControlId::kBitBtn3, ControlId::kForm, 185, 128, 75, 25},
    {ControlId::kListBox1, ControlId::kForm, 0, 160, 298, 136},
    {ControlId::kStatusBar1, ControlId::kForm, 0, 296, 298, 19},
    {ControlId::kProgressBar1, ControlId::kStatusBar1, 169, 2, 128, 17},
};

// The layout table holds the design's numbers, every control once.
TEST(QtLayout, TableHoldsTheDesignsNumbers) {
  ASSERT_EQ(kLayout.size(), std::size(kExpected));
  for (const Placement& e : kExpected) {
    SCOPED_TRACE(ControlName(e.id));
    const auto g = LayoutOf(e.id);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->Parent, e.parent);
    EXPECT_EQ((std::array{g->Left, g->Top, g->Width, g->Height}),
              (std::array{e.left, e.top, e.width, e.height}));
  }
  EXPECT_EQ((std::array{kClientWidth, kClientHeight}), (std::array{298, 315}));
  EXPECT_EQ((std::array{kWindowLeft, kWindowTop}), (std::array{410, 229}));
  EXPECT_EQ(kFontPixelHeight, 11);
}

// The window is built from the table: each entry's widget, in its parent, at the entry's place
// and size scaled to the screen.
TEST(QtLayout, WidgetsSitWhereTheTableSaysAtTheScreenScale) {
  for (const double scale : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(scale);
    QtView view;
    FormWindow window(view, scale);
    const auto px = [scale](int v) { return ScaleLength(v, scale); };
    for (const TControlGeometry& g : kLayout) {
      SCOPED_TRACE(ControlName(g.Id));
      QWidget* widget = window.Control(g.Id);
      ASSERT_NE(widget, nullptr);
      EXPECT_EQ(widget->parentWidget(), window.Control(g.Parent));
      EXPECT_EQ(widget->geometry(), QRect(px(g.Left), px(g.Top), px(g.Width), px(g.Height)));
    }
    // A fixed client area: neither smaller nor larger.
    EXPECT_EQ(window.minimumSize(), QSize(px(kClientWidth), px(kClientHeight)));
    EXPECT_EQ(window.maximumSize(), QSize(px(kClientWidth), px(kClientHeight)));
    EXPECT_EQ(window.pos(), QPoint(kWindowLeft, kWindowTop));
    EXPECT_LE(window.font().pixelSize(), px(kFontPixelHeight));
  }
}

TEST(QtLayout, TitleBarHasAMinimiseBoxButNoMaximiseBox) {
  QtView view;
  FormWindow window(view, 1.0);
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_EQ(window.windowIcon().availableSizes().value(0), QSize(32, 32));
}

// Whether two pictures have the same pixels as the screen gets them, premultiplied by their
// alpha (the asset files also name their colour space, sRGB, which the screen is taken to be
// either way).
bool SamePixels(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (x.size() != y.size()) return false;
  for (int row = 0; row < x.height(); ++row) {
    if (std::memcmp(x.constScanLine(row), y.constScanLine(row),
                    static_cast<std::size_t>(x.width()) * 4) != 0) {
      return false;
    }
  }
  return true;
}

QImage Asset(const char* file) {
  return QImage(QStringLiteral(OMRA_SOURCE_DIR "/assets/") + QString::fromLatin1(file));
}

// The pixels compiled into the program are those of the pictures in assets/ (the generated header
// is written again whenever they change), and the window and its buttons show them.
TEST(QtPictures, TheCompiledInPixelsAreThoseOfTheAssets) {
  struct PictureCase {
    const char* file;
    const std::uint8_t* rgba;
    int width;
    int height;
  };
  for (const PictureCase& c :
       {PictureCase{"omraflash.png", pictures::kIcon, pictures::kIconSide, pictures::kIconSide},
        PictureCase{"glyph-open.png", pictures::kGlyphOpen, pictures::kStripWidth,
                    pictures::kStripHeight},
        PictureCase{"glyph-start.png", pictures::kGlyphStart, pictures::kStripWidth,
                    pictures::kStripHeight},
        PictureCase{"glyph-exit.png", pictures::kGlyphExit, pictures::kStripWidth,
                    pictures::kStripHeight}}) {
    SCOPED_TRACE(c.file);
    const QImage compiled(c.rgba, c.width, c.height, c.width * 4, QImage::Format_RGBA8888);
    EXPECT_TRUE(SamePixels(compiled, Asset(c.file)));
  }
  QtView view;
  FormWindow window(view, 1.0);
  EXPECT_TRUE(
      SamePixels(window.windowIcon().pixmap(QSize(32, 32)).toImage(), Asset("omraflash.png")));
  EXPECT_TRUE(SamePixels(window.BitBtn2->icon().pixmap(QSize(16, 16)).toImage(),
                         Asset("glyph-start.png").copy(0, 0, 16, 16)));
}

TEST(QtWindow, CaptionsAcceleratorsAndHiddenControls) {
  QtRig rig;
  TForm1& form = rig.StartShownWithDemoDrive();
  FormWindow& w = rig.Window();

  EXPECT_EQ(w.GroupBox1->title(), "Select Source : ");
  EXPECT_EQ(w.GroupBox2->title(), "Select File : ");
  struct ButtonCase {
    QAbstractButton* button;
    const char* text;
    QKeySequence accelerator;
  };
  for (const ButtonCase& c : {ButtonCase{w.BitBtn1, "&Open", QKeySequence(Qt::ALT | Qt::Key_O)},
                              ButtonCase{w.BitBtn2, "&Start", QKeySequence(Qt::ALT | Qt::Key_S)},
                              ButtonCase{w.BitBtn3, "&Exit", QKeySequence(Qt::ALT | Qt::Key_E)}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.button->text(), c.text);
    EXPECT_EQ(c.button->shortcut(), c.accelerator);
    // A glyph of its own, drawn differently when the button is disabled.
    const QIcon icon = c.button->icon();
    EXPECT_EQ(c.button->iconSize(), QSize(16, 16));
    const QImage normal = icon.pixmap(QSize(16, 16), QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage();
    EXPECT_FALSE(normal.isNull());
    EXPECT_NE(normal, disabled);
  }
  EXPECT_FALSE(w.BitBtn1->isVisible());
  EXPECT_FALSE(w.SpeedButton1->isVisible());
  EXPECT_TRUE(w.BitBtn2->isVisible());
  EXPECT_TRUE(w.BitBtn3->isVisible());

  EXPECT_FALSE(w.SelDevice->isEditable());
  EXPECT_TRUE(w.Edit1->isReadOnly());
  EXPECT_EQ(w.Edit1->text().toStdString(), form.Edit1.Text);
  EXPECT_EQ(w.SelDevice->count(), 1);
  EXPECT_EQ(w.SelDevice->currentText().toStdString(), form.SelDevice.Text());
  EXPECT_EQ(w.StatusBar1->PanelText().toStdString(), form.SelDevice.Text());
  EXPECT_EQ(w.windowTitle(), "DRV-0001P Firmware Updater");
  EXPECT_EQ(w.ProgressBar1->Minimum(), 0);
  EXPECT_EQ(w.ProgressBar1->Maximum(), 100);
  EXPECT_TRUE(w.BitBtn2->isEnabled());
}

TEST(QtWindow, ProgressAndEnabledStateFollowTheModel) {
  QtRig rig;
  rig.machine.AddDriveAtLetter('D', DemoDrive());
  TForm1& form = rig.Start();
  FormWindow& w = rig.Window();
  const int width = w.ProgressBar1->width();
  struct Case {
    const char* name;
    int min, max, position;
    int filled;  // pixels of the bar
  };
  const Case cases[] = {
      {"full", 0, 100, 100, width},
      {"empty", 0, 100, 0, 0},
      {"half of the design scan", 0, 0xFFFD, 0x8000, static_cast<int>(0x8000LL * width / 0xFFFD)},
      {"past the end", 0, 100, 250, width},
      {"before the start", 10, 20, 5, 0},
      // A bank of no bytes: an empty bar, never the toolkit's busy animation.
      {"zero-length bank", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.SetProgressRange(c.min, c.max);
    form.SetProgress(c.position);
    EXPECT_EQ(w.ProgressBar1->Minimum(), c.min);
    EXPECT_EQ(w.ProgressBar1->Maximum(), c.max);
    EXPECT_EQ(w.ProgressBar1->Position(), c.position);
    EXPECT_EQ(w.ProgressBar1->FilledWidth(), c.filled);
  }
  form.SetEnabled(ControlId::kBitBtn2, false);
  form.SetEnabled(ControlId::kSelDevice, false);
  EXPECT_FALSE(w.BitBtn2->isEnabled());
  EXPECT_FALSE(w.SelDevice->isEnabled());
}

TEST(QtWindow, AZeroLengthBankLooksLikeAnEmptyBar) {
  QtRig rig;
  TForm1& form = rig.StartShownWithDemoDrive();
  ProgressBarWidget* bar = rig.Window().ProgressBar1;
  form.SetProgressRange(0, 100);
  form.SetProgress(0);
  const QImage empty = bar->grab().toImage();
  form.SetProgress(50);
  ASSERT_NE(bar->grab().toImage(), empty);
  form.SetProgressRange(0, 0);
  form.SetProgress(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->grab().toImage(), empty);
}

TEST(QtWindow, NoDriveListedLeavesStartDisabledWhenTheErrorBoxIsNotAnswered) {
  QtRig rig;  // no drive at all
  // The confirmation is answered OK; the "no device" box is left unanswered (not shown).
  rig.presses = {QMessageBox::Ok, QMessageBox::NoButton};
  TForm1& form = rig.Start();
  ASSERT_EQ(rig.boxes.size(), 2u);
  EXPECT_EQ(rig.boxes[1].caption, "ERROR");
  EXPECT_EQ(rig.boxes[1].text, "Can't find the device to upgrade !!");
  EXPECT_EQ(rig.boxes[1].icon, QMessageBox::Critical);
  EXPECT_EQ(rig.boxes[1].buttons, QMessageBox::Ok);
  EXPECT_EQ(rig.boxes[1].answer, kIdNone);
  EXPECT_FALSE(form.CloseOnPaint);
  EXPECT_FALSE(rig.Window().BitBtn2->isEnabled());
  EXPECT_EQ(rig.Window().StatusBar1->PanelText(), "");
}

// --- the message list ---------------------------------------------------------------------

bool RowInView(QListWidget* list, int row) {
  const QRect rect = list->visualItemRect(list->item(row));
  return list->viewport()->rect().contains(rect);
}

TEST(QtMessageList, NoticeUnselectedThenEachNewLineSelectedAndInView) {
  QtRig rig;
  TForm1& form = rig.StartShownWithDemoDrive();
  QListWidget* list = rig.Window().ListBox1;
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&rig.Window(), &activate);

  ASSERT_EQ(list->count(), 6);
  EXPECT_EQ(list->item(0)->text(), "Important Notice: ");
  EXPECT_EQ(list->item(5)->text(), "    your drive.");
  EXPECT_EQ(list->currentRow(), -1);
  EXPECT_TRUE(list->selectedItems().isEmpty());

  form.AddMessage("");
  ASSERT_EQ(list->count(), 7);
  EXPECT_EQ(list->currentRow(), 6);
  EXPECT_TRUE(list->item(6)->isSelected());
  EXPECT_EQ(list->item(6)->text(), "");

  // Far more lines than the list shows: the newest stays in view after every one.
  for (int i = 0; i < 40; ++i) {
    form.AddMessageF("line %d", i);
    ASSERT_EQ(list->currentRow(), list->count() - 1);
    ASSERT_TRUE(RowInView(list, list->count() - 1)) << "line " << i;
  }
  EXPECT_FALSE(RowInView(list, 0));
}

TEST(QtMessageList, ActivationClearsTheSelection) {
  QtRig rig;
  TForm1& form = rig.StartShownWithDemoDrive();
  form.AddMessage("Err: something");
  ASSERT_EQ(rig.Window().ListBox1->currentRow(), 6);

  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&rig.Window(), &activate);
  EXPECT_EQ(form.ListBox1.ItemIndex, -1);
  EXPECT_EQ(rig.Window().ListBox1->currentRow(), -1);
  EXPECT_TRUE(rig.Window().ListBox1->selectedItems().isEmpty());
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// What the list held, and which line was highlighted, each time it was painted.
class ListPaintWatcher : public QObject {
 public:
  explicit ListPaintWatcher(QListWidget* list) : list_(list) {
    list_->viewport()->installEventFilter(this);
  }
  struct Paint {
    int lines;
    int highlighted;  // -1: none
  };
  std::vector<Paint> paints;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const QList<QListWidgetItem*> selected = list_->selectedItems();
      paints.push_back({list_->count(), selected.size() == 1 ? list_->row(selected[0]) : -1});
    }
    return false;
  }

 private:
  QListWidget* list_;
};

TEST(QtMessageList, ANewLineIsDrawnHighlightedBeforeTheEventLoopRunsAgain) {
  QtRig rig;
  TForm1& form = rig.StartShownWithDemoDrive();
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&rig.Window(), &activate);
  QCoreApplication::processEvents();
  ListPaintWatcher watcher(rig.Window().ListBox1);
  // Inside a long step: no event processing between the line and the operator's eyes.
  form.AddMessage("Flashing ..");
  ASSERT_FALSE(watcher.paints.empty());
  EXPECT_EQ(watcher.paints.front().lines, 7);
  EXPECT_EQ(watcher.paints.front().highlighted, 6);
  EXPECT_EQ(rig.Window().ListBox1->item(6)->text(), "Flashing ..");
}

// Inside a long step the list is drawn at once and only where it changed; what the operator
// then sees must be what a whole new drawing shows, also once the list starts to scroll.
TEST(QtMessageList, EachNewLineLeavesTheListAsAWholeRedrawWouldShowIt) {
  QtRig rig;
  TForm1& form = rig.StartShownWithDemoDrive();
  QListWidget* list = rig.Window().ListBox1;
  QCoreApplication::processEvents();
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    form.AddMessage(i % 2 == 0 ? "Flashing .." : "Flash Complete!!");
    // On the screen now, with no event processing since the line was added.
    const QPoint at = list->mapTo(&rig.Window(), QPoint(0, 0));
    const QImage shown =
        rig.Window()
            .screen()
            ->grabWindow(rig.Window().winId(), at.x(), at.y(), list->width(), list->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    const QImage whole = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), whole.size());
    EXPECT_TRUE(shown == whole) << "the list on screen differs from a whole redraw";
  }
  EXPECT_TRUE(list->verticalScrollBar()->isVisible());
}

// The largest size whose widest line fits, for any width: sizes are skipped by estimate only
// where they could not fit; where no size fits, the same faces drawn narrower.
TEST(QtWindowFont, TheLargestSizeThatFitsIsChosen) {
  const QStringList lines = {QStringLiteral("1. Before flashing, ensure that there is no media"),
                             QStringLiteral("    Turning off your system in the midst")};
  const QStringList families = {QStringLiteral("No Such Face"), QStringLiteral("DejaVu Sans")};
  auto widest = [&](const QFont& font) {
    const QFontMetrics metrics(font);
    int w = 0;
    for (const QString& line : lines) w = std::max(w, metrics.horizontalAdvance(line));
    return w;
  };
  auto font_at = [&](int size, int stretch = QFont::Unstretched) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(size);
    if (stretch != QFont::Unstretched) font.setStretch(stretch);
    return font;
  };
  const int at_16 = widest(font_at(16));
  const int at_8 = widest(font_at(8));
  // Down to where even the condensed faces no longer fit at the smallest size.
  const int narrowest = widest(font_at(8, QFont::Condensed));
  ASSERT_LT(narrowest, at_8);
  for (int width = narrowest - 3; width <= at_16 + 3; ++width) {
    SCOPED_TRACE(width);
    const QFont chosen = FittingFont(families, 16, 8, lines, width);
    const int size = chosen.pixelSize();
    const int stretch =
        chosen.stretch() == QFont::AnyStretch ? int{QFont::Unstretched} : chosen.stretch();
    if (at_8 > width) {
      // No size fits as the face is: narrower, and what is shown fits unless nothing could.
      EXPECT_LT(stretch, int{QFont::Unstretched});
      if (narrowest <= width) {
        EXPECT_LE(widest(chosen), width);
      } else {
        EXPECT_EQ(size, 8);
      }
      continue;
    }
    EXPECT_EQ(stretch, int{QFont::Unstretched});
    EXPECT_LE(widest(font_at(size)), width);
    if (size < 16) {
      EXPECT_GT(widest(font_at(size + 1)), width);
    }
  }
}

TEST(QtMessageList, TheNoticeIsReadInFullAlsoBesideTheScrollBar) {
  for (const double scale : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(scale);
    QtView view;
    FormWindow window(view, scale);
    QListWidget* list = window.ListBox1;
    for (const char* line : kNoticeLines) list->addItem(QString::fromLatin1(line));
    // Enough further lines that the list scrolls; the notice is then read scrolled back.
    for (int i = 0; i < 30; ++i) list->addItem(QStringLiteral("Flashing .."));
    window.show();
    QCoreApplication::processEvents();
    list->scrollToTop();
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    // The text itself, not the item's rectangle (with uniform item sizes every rectangle is the
    // first line's): drawn from the item's left margin, it ends inside the viewport.
    const QRect viewport = list->viewport()->rect();
    const QFontMetrics metrics(list->font());
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    for (int row = 0; row < static_cast<int>(kNoticeLines.size()); ++row) {
      SCOPED_TRACE(kNoticeLines[static_cast<std::size_t>(row)]);
      const QRect item = list->visualItemRect(list->item(row));
      const int right = item.left() + margin + metrics.horizontalAdvance(list->item(row)->text());
      EXPECT_LE(right, viewport.right()) << "list " << viewport.right();
    }
    // Not shrunk beyond reading either.
    EXPECT_GE(window.font().pixelSize(), ScaleLength(9, scale));
  }
}

TEST(QtWindow, TheBarIsRedrawnOnlyWhenItsFilledPartMovesAndShowsTheLastMove) {
  QtRig rig;
  TForm1& form = rig.StartShownWithDemoDrive();
  ProgressBarWidget* bar = rig.Window().ProgressBar1;
  PaintCounter counter;
  bar->installEventFilter(&counter);
  // A read-back of one full bank, a block at a time, the bar repainted after every block.
  constexpr int kBank = 65536;
  form.SetProgressRange(0, kBank);
  form.SetProgress(0);
  QCoreApplication::processEvents();
  counter.paints = 0;
  int moves = 0;
  int shown = bar->FilledWidth();
  for (int a = 0; a < kBank; a += 256) {
    form.SetProgress(a);
    rig.view.RepaintNow(ControlId::kProgressBar1);
    const int filled = static_cast<int>(static_cast<qint64>(a) * bar->width() / kBank);
    ASSERT_EQ(bar->FilledWidth(), filled) << a;
    if (filled != shown) {
      ++moves;
      shown = filled;
    }
    ASSERT_LE(counter.paints, moves) << "drawn without a move at " << a;
  }
  EXPECT_GT(moves, 100);
  // What is left over is drawn at the next event processing: the bar shows the last position.
  QCoreApplication::processEvents();
  EXPECT_FALSE(bar->Moved());
  EXPECT_GE(counter.paints, 1);
  EXPECT_LE(counter.paints, moves);
}

// --- drive list and status bar ------------------------------------------------------------

TEST(QtDriveList, PickingTheSecondDriveMakesItsRowCurrent) {
  QtRig rig;
  rig.machine.AddDriveAtLetter('D', DemoDrive());
  sim::DriveConfig second = DemoDrive();
  second.revision = "1.05";
  rig.machine.AddDriveAtLetter('F', second);
  TForm1& form = rig.Start();
  rig.Show();
  FormWindow& w = rig.Window();
  ASSERT_EQ(w.SelDevice->count(), 2);
  const SysHandle first_handle = rig.atapi->DeviceHandle;

  w.SelDevice->setCurrentIndex(1);
  Q_EMIT w.SelDevice->activated(1);

  EXPECT_EQ(form.SelDevice.ItemIndex, 1);
  const auto row = static_cast<std::size_t>(form.Updater().ComboToDevice[1]);
  EXPECT_EQ(rig.atapi->DeviceHandle, rig.atapi->Drives[row].Handle);
  EXPECT_NE(rig.atapi->DeviceHandle, first_handle);
  EXPECT_EQ(w.StatusBar1->PanelText(), w.SelDevice->itemText(1));
  EXPECT_TRUE(w.StatusBar1->PanelText().endsWith(" 1.05"));
}

TEST(QtStatusBar, DoubleClickBringsBackTheStartUpCaptionForGood) {
  QtRig rig;
  TForm1& form = rig.StartShownWithDemoDrive();
  ASSERT_EQ(rig.Window().windowTitle(), "DRV-0001P Firmware Updater");
  for (int i = 0; i < 2; ++i) {
    QTest::mouseDClick(rig.Window().StatusBar1, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_EQ(rig.Window().windowTitle(), "OMRAFlash V1.10");
    EXPECT_EQ(form.Caption, "OMRAFlash V1.10");
  }
}

}  // namespace
}  // namespace omra::qt::test
