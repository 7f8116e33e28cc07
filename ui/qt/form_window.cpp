#include "ui/qt/form_window.h"

#include <qdrawutil.h>

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/qt/layout.h"
#include "ui/qt/qt_view.h"
#include "ui/qt/resources_init.h"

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

}  // namespace

double ScreenScale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 1.0;
  // Qt already maps logical pixels to device pixels (devicePixelRatio); what is left is the
  // desktop's own text scaling, which shows as a logical DPI above 96.
  return std::max(1.0, screen->logicalDotsPerInch() / kDesignDpi);
}

QIcon GlyphIcon(const QString& resource) {
  EnsureResources();
  QIcon icon;
  const QPixmap strip(resource);
  if (strip.isNull()) return icon;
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

FormWindow::FormWindow(QtView& view, double scale) : QWidget(nullptr), view_(view), scale_(scale) {
  // A fixed single-border window: system menu and minimise box, no maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(Px(kClientWidth), Px(kClientHeight));
  move(kWindowLeft, kWindowTop);
  EnsureResources();
  setWindowIcon(QIcon(QStringLiteral(":/omraflash/omraflash.png")));

  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(Px(kFontPixelHeight));
  setFont(font);

  GroupBox1 = new QGroupBox(QStringLiteral("Select Source : "), this);
  SelDevice = new QComboBox(GroupBox1);
  SelDevice->setEditable(false);
  SelDevice->setInsertPolicy(QComboBox::NoInsert);
  GroupBox2 = new QGroupBox(QStringLiteral("Select File : "), this);
  Edit1 = new QLineEdit(GroupBox2);
  Edit1->setReadOnly(true);
  BitBtn1 = new QPushButton(GroupBox2);
  BitBtn1->setIcon(GlyphIcon(QStringLiteral(":/omraflash/glyph-open.png")));
  BitBtn2 = new QPushButton(this);
  BitBtn2->setIcon(GlyphIcon(QStringLiteral(":/omraflash/glyph-start.png")));
  SpeedButton1 = new QToolButton(this);
  BitBtn3 = new QPushButton(this);
  BitBtn3->setIcon(GlyphIcon(QStringLiteral(":/omraflash/glyph-exit.png")));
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
  ProgressBar1 = new QProgressBar(StatusBar1);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  for (const TControlGeometry& g : kLayout) Place(Control(g.Id), g.Id);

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
