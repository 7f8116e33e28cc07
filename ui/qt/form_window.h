#pragma once
// The window's widgets: a Qt drawing of TForm1's controls at the positions of the layout table.
// The widgets hold no state of their own that matters; QtView copies the model into them and
// passes the operator's clicks back to the model.
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <cstdint>

#include "app/controls.h"

namespace omra::qt {

class QtView;

// The status bar: one panel with the selected drive, the progress bar lying over its right part.
class StatusBarWidget : public QWidget {
 public:
  StatusBarWidget(QtView& view, QWidget* parent);
  void SetPanelText(const QString& text);
  const QString& PanelText() const { return panel_text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QtView& view_;
  QString panel_text_;
};

// The progress bar: a continuous bar over the model's range. It is drawn again only when the
// filled part changes by a pixel, so a loop may move it at every step for free. An empty range
// (minimum equal to maximum) shows an empty bar.
class ProgressBarWidget : public QWidget {
 public:
  explicit ProgressBarWidget(QWidget* parent);
  void SetRange(int minimum, int maximum);
  void SetPosition(int position);

  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  int Position() const { return position_; }
  // Pixels of the bar's width that are filled.
  int FilledWidth() const { return filled_; }
  // Draws the bar now when its filled part moved since it was last drawn, at most a hundred
  // times a second; a move in between is drawn at the next event processing.
  void RepaintIfMoved();
  // The filled part moved and is not drawn yet.
  bool Moved() const { return moved_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Refill();

  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
  int filled_ = 0;
  bool moved_ = false;  // since the last paint
  QElapsedTimer painted_;
  static constexpr qint64 kRepaintIntervalMs = 10;
};

// The font of the window: the largest pixel size, from `pixel_size` down to `min_pixel_size`, at
// which an installed face of `families` (the first in their order) shows every one of `lines`
// within `width` pixels. When none fits, the same search with the faces drawn narrower
// (semi-condensed, then condensed); when that fails too, the narrowest condensed try.
QFont FittingFont(const QStringList& families, int pixel_size, int min_pixel_size,
                  const QStringList& lines, int width);

class FormWindow : public QWidget {
 public:
  // scale: screen pixels per pixel of the layout table.
  FormWindow(QtView& view, double scale);

  QGroupBox* GroupBox1 = nullptr;
  QComboBox* SelDevice = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QListWidget* ListBox1 = nullptr;
  StatusBarWidget* StatusBar1 = nullptr;
  ProgressBarWidget* ProgressBar1 = nullptr;

  // The widget that draws a control; the window itself for kForm.
  QWidget* Control(ControlId id);
  // A layout length at this window's scale.
  int Px(int length) const;
  // Width in pixels that a line of the message list may take without being cut, also when the
  // list scrolls.
  int ListTextWidth() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Place(QWidget* widget, ControlId id);

  QtView& view_;
  double scale_;
};

// Screen pixels per pixel of the layout table for the screen the window opens on.
double ScreenScale();

// A picture compiled into the program (8-bit RGBA rows, top first), and the program's 32 x 32
// icon.
QPixmap Picture(const std::uint8_t* rgba, int width, int height);
QIcon ProgramIcon();

// The two 16 x 16 pictures of a glyph strip (normal, disabled; one of the strips of
// ui/qt/pictures.h) as one icon.
QIcon GlyphIcon(const std::uint8_t* strip_rgba);

}  // namespace omra::qt
