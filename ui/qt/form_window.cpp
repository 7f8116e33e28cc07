#include "ui/qt/form_window.h"

#include <qdrawutil.h>

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <array>
#include <cstdint>

#include "app/form1.h"
#include "app/window_font.h"
#include "ui/qt/layout.h"
#include "ui/qt/pictures.h"
#include "ui/qt/qt_view.h"

namespace omra::qt {

namespace {

// Lines of the message list have the list box's item height.
class ItemHeightDelegate : public QStyledItemDelegate {
 public:
  ItemHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }

 private:
  int height_;
};

int WidestLine(const QFont& font, const QStringList& lines) {
  const QFontMetrics metrics(font);
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

QFont SansFont(const QString& family, int pixel_size, int stretch = QFont::Unstretched) {
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_size);
  if (stretch != QFont::Unstretched) font.setStretch(stretch);
  return font;
}

}  // namespace

QFont FittingFont(const QStringList& families, int pixel_size, int min_pixel_size,
                  const QStringList& lines, int width) {
  // The installed faces, asked once (asking for each face resolves it through the font
  // configuration, which costs a start-up several milliseconds).
  const QStringList installed = QFontDatabase::families();
  QStringList present;
  for (const QString& family : families) {
    if (installed.contains(family, Qt::CaseInsensitive)) present.push_back(family);
  }
  // The toolkit's own sans-serif face when none of the named ones is installed.
  if (present.isEmpty()) present.push_back(QString());
  // Faces drawn wider than the window's own may not fit even at the smallest size (a system with
  // only DejaVu Sans shows the notice wider than the list from 11 down to 9 px): then the same
  // faces narrower, as the system has them (a condensed cut) or as the toolkit draws them.
  constexpr std::array<int, 3> kStretches{QFont::Unstretched, QFont::SemiCondensed,
                                          QFont::Condensed};
  for (const int stretch : kStretches) {
    // Only the last pass's narrowest try is of use: the earlier ones skip what cannot fit.
    const bool last = stretch == kStretches.back();
    const TFontChoice choice = ChooseWindowFont(
        static_cast<std::size_t>(present.size()), pixel_size, min_pixel_size, width,
        [&](std::size_t face, int size) {
          return WidestLine(SansFont(present[static_cast<qsizetype>(face)], size, stretch), lines);
        },
        last);
    if (choice.Fits || last) {
      return SansFont(present[static_cast<qsizetype>(choice.Face)], choice.PixelSize, stretch);
    }
  }
  return {};  // not reached: the last pass returns
}

double ScreenScale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 1.0;
  // Qt already maps logical pixels to device pixels (devicePixelRatio); what is left is the
  // desktop's own text scaling, which shows as a logical DPI above 96.
  return std::max(1.0, screen->logicalDotsPerInch() / kDesignDpi);
}

QPixmap Picture(const std::uint8_t* rgba, int width, int height) {
  // The pixels stay where they are compiled in: fromImage copies them into the pixmap.
  const QImage image(rgba, width, height, width * 4, QImage::Format_RGBA8888);
  return QPixmap::fromImage(image);
}

QIcon ProgramIcon() {
  return QIcon(Picture(pictures::kIcon, pictures::kIconSide, pictures::kIconSide));
}

QIcon GlyphIcon(const std::uint8_t* strip_rgba) {
  const QPixmap strip = Picture(strip_rgba, pictures::kStripWidth, pictures::kStripHeight);
  QIcon icon;
  icon.addPixmap(strip.copy(0, 0, kGlyphSize, kGlyphSize), QIcon::Normal);
  icon.addPixmap(strip.copy(kGlyphSize, 0, kGlyphSize, kGlyphSize), QIcon::Disabled);
  return icon;
}

// ---------------------------------------------------------------------------------------------

StatusBarWidget::StatusBarWidget(QtView& view, QWidget* parent) : QWidget(parent), view_(view) {}

void StatusBarWidget::SetPanelText(const QString& text) {
  if (text == panel_text_) return;
  panel_text_ = text;
  update();
}

void StatusBarWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // Panel 0 is the only and therefore last panel: it reaches the right edge.
  const QRect panel = rect().adjusted(0, 2, 0, 0);
  qDrawShadePanel(&painter, panel, palette(), /*sunken=*/true, 1);
  const QRect text_area = panel.adjusted(3, 1, -2, -1);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(text_area, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(panel_text_, Qt::ElideRight, text_area.width()));
}

void StatusBarWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  view_.OnStatusBarDoubleClick();
}

// ---------------------------------------------------------------------------------------------

ProgressBarWidget::ProgressBarWidget(QWidget* parent) : QWidget(parent) {}

void ProgressBarWidget::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  Refill();
}

void ProgressBarWidget::SetPosition(int position) {
  position_ = position;
  Refill();
}

void ProgressBarWidget::Refill() {
  int filled = 0;
  if (maximum_ > minimum_) {
    const qint64 span = qint64(maximum_) - minimum_;
    const qint64 done = std::clamp<qint64>(qint64(position_) - minimum_, 0, span);
    filled = static_cast<int>(done * width() / span);
  }
  if (filled == filled_) return;
  filled_ = filled;
  moved_ = true;
  update();
}

void ProgressBarWidget::RepaintIfMoved() {
  // A read-back moves the bar by a pixel every few blocks; drawing each of those moves at once
  // would cost more than the read-back itself.
  if (moved_ && (!painted_.isValid() || painted_.elapsed() >= kRepaintIntervalMs)) repaint();
}

void ProgressBarWidget::paintEvent(QPaintEvent* /*event*/) {
  moved_ = false;
  painted_.start();
  QStylePainter painter(this);
  QStyleOptionProgressBar option;
  option.initFrom(this);
  option.state |= QStyle::State_Horizontal;
  // The style draws exactly the filled pixels: one step of its range is one pixel.
  option.minimum = 0;
  option.maximum = std::max(1, width());
  option.progress = filled_;
  option.textVisible = false;
  painter.drawControl(QStyle::CE_ProgressBar, option);
}

void ProgressBarWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Refill();
}

// ---------------------------------------------------------------------------------------------

FormWindow::FormWindow(QtView& view, double scale) : QWidget(nullptr), view_(view), scale_(scale) {
  // A fixed single-border window: system menu and minimise box, no maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(Px(kClientWidth), Px(kClientHeight));
  move(kWindowLeft, kWindowTop);
  setWindowIcon(ProgramIcon());

  GroupBox1 = new QGroupBox(QStringLiteral("Select Source : "), this);
  SelDevice = new QComboBox(GroupBox1);
  SelDevice->setEditable(false);
  SelDevice->setInsertPolicy(QComboBox::NoInsert);
  GroupBox2 = new QGroupBox(QStringLiteral("Select File : "), this);
  Edit1 = new QLineEdit(GroupBox2);
  Edit1->setReadOnly(true);
  BitBtn1 = new QPushButton(GroupBox2);
  BitBtn1->setIcon(GlyphIcon(pictures::kGlyphOpen));
  BitBtn2 = new QPushButton(this);
  BitBtn2->setIcon(GlyphIcon(pictures::kGlyphStart));
  SpeedButton1 = new QToolButton(this);
  BitBtn3 = new QPushButton(this);
  BitBtn3->setIcon(GlyphIcon(pictures::kGlyphExit));
  for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3}) {
    button->setIconSize(QSize(Px(kGlyphSize), Px(kGlyphSize)));
    button->setAutoDefault(false);
  }
  ListBox1 = new QListWidget(this);
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox1->setUniformItemSizes(true);
  ListBox1->setItemDelegate(new ItemHeightDelegate(Px(kItemHeight), ListBox1));
  // A list box clips long lines; it does not scroll sideways.
  ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ListBox1->setTextElideMode(Qt::ElideNone);
  StatusBar1 = new StatusBarWidget(view, this);
  ProgressBar1 = new ProgressBarWidget(StatusBar1);

  for (const TControlGeometry& g : kLayout) Place(Control(g.Id), g.Id);

  // One face for the whole window, chosen so that the notice is read in full in the list.
  QStringList faces;
  for (const char* face : kFontFaces) faces.push_back(QString::fromLatin1(face));
  QStringList notice;
  for (const char* line : kNoticeLines) notice.push_back(QString::fromLatin1(line));
  setFont(
      FittingFont(faces, Px(kFontPixelHeight), Px(kMinFontPixelHeight), notice, ListTextWidth()));

  // Tab order as the window has it: the drive list, the identity field, the message list, Start,
  // Exit (the hidden Open button is skipped while hidden).
  setTabOrder(SelDevice, Edit1);
  setTabOrder(Edit1, BitBtn1);
  setTabOrder(BitBtn1, ListBox1);
  setTabOrder(ListBox1, BitBtn2);
  setTabOrder(BitBtn2, BitBtn3);
  SpeedButton1->setFocusPolicy(Qt::NoFocus);
  ProgressBar1->setFocusPolicy(Qt::NoFocus);

  QObject::connect(SelDevice, &QComboBox::activated, this,
                   [this](int index) { view_.OnSelDeviceActivated(index); });
}

int FormWindow::Px(int length) const {
  return ScaleLength(length, scale_);
}

int FormWindow::ListTextWidth() const {
  // The viewport beside a vertical scroll bar, less the margins the list draws a line within.
  const QStyle* style = ListBox1->style();
  const int viewport = ListBox1->width() - 2 * ListBox1->frameWidth() -
                       style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ListBox1);
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ListBox1) + 1;
  return viewport - 2 * margin;
}

void FormWindow::Place(QWidget* widget, ControlId id) {
  const auto g = LayoutOf(id);
  if (widget == nullptr || !g) return;
  widget->setGeometry(Px(g->Left), Px(g->Top), Px(g->Width), Px(g->Height));
}

QWidget* FormWindow::Control(ControlId id) {
  switch (id) {
    case ControlId::kForm:
      return this;
    case ControlId::kGroupBox1:
      return GroupBox1;
    case ControlId::kSelDevice:
      return SelDevice;
    case ControlId::kGroupBox2:
      return GroupBox2;
    case ControlId::kEdit1:
      return Edit1;
    case ControlId::kBitBtn1:
      return BitBtn1;
    case ControlId::kBitBtn2:
      return BitBtn2;
    case ControlId::kSpeedButton1:
      return SpeedButton1;
    case ControlId::kBitBtn3:
      return BitBtn3;
    case ControlId::kListBox1:
      return ListBox1;
    case ControlId::kStatusBar1:
      return StatusBar1;
    case ControlId::kProgressBar1:
      return ProgressBar1;
  }
  return nullptr;
}

bool FormWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::WindowActivate) view_.OnActivate();
  return handled;
}

void FormWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  view_.OnPaint();
}

void FormWindow::closeEvent(QCloseEvent* event) {
  if (view_.OnCloseRequest()) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace omra::qt
