#include "ui/qt/qt_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QListWidget>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <algorithm>

#include "app/form1.h"
#include "ui/qt/form_window.h"

namespace omra::qt {

namespace {

// Texts of the model are byte strings (drive and image data among them): every byte is shown
// as the character of that code, and none is ever read as markup.
QString Text(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::unique_ptr<QMessageBox> PlainBox(const std::string& caption, const std::string& text,
                                      QMessageBox::Icon icon) {
  auto box = std::make_unique<QMessageBox>();  // no owner window
  box->setWindowTitle(Text(caption));
  box->setTextFormat(Qt::PlainText);
  box->setText(Text(text));
  box->setIcon(icon);
  box->setStandardButtons(QMessageBox::Ok);
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Ok);
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

}  // namespace

int BoxResult(const QMessageBox& box) {
  const QAbstractButton* clicked = box.clickedButton();
  if (clicked == nullptr) return kIdNone;
  if (clicked == box.button(QMessageBox::Ok)) return kIdOk;
  if (clicked == box.button(QMessageBox::Cancel)) return kIdCancel;
  return kIdNone;
}

std::unique_ptr<QMessageBox> MakeMessageBox(const TMessageBox& model) {
  auto box = PlainBox(model.Caption, model.Text,
                      model.Icon == MbIcon::kError ? QMessageBox::Critical : QMessageBox::Warning);
  if (model.Buttons == MbButtons::kOkCancel) {
    box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Cancel);
  }
  // Escape on an OK-only box answers OK, as the platform's box does (set by PlainBox).
  if (model.SystemModal) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  return box;
}

QtView::QtView(QtViewOptions options) : options_(std::move(options)) {}

QtView::~QtView() {
  window_.reset();
}

std::unique_ptr<QApplication> QtView::MakeApplication(int& argc, char** argv) {
  auto app = std::make_unique<QApplication>(argc, argv);
  // The classic raised look suits the window's small fixed layout (roomier styles would crowd
  // the group boxes).
  if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) {
    QApplication::setStyle(classic);
  }
  QApplication::setWindowIcon(ProgramIcon());
  return app;
}

// ---------------------------------------------------------------------------------------------
// Message boxes

int QtView::ShowBox(QMessageBox& box) {
  if (options_.box_answerer) {
    options_.box_answerer(box);
  } else {
    box.exec();
  }
  return BoxResult(box);
}

int QtView::ShowMessageBox(const TMessageBox& model) {
  if (const std::optional<int> scripted = options_.script.NextAnswer(model.Buttons)) {
    return *scripted;
  }
  const auto box = MakeMessageBox(model);
  return ShowBox(*box);
}

void QtView::ShowMessage(const std::string& text) {
  // The simple message dialog: the text and OK, no icon.
  const auto box = PlainBox(title_.empty() ? kApplicationTitle : title_, text, QMessageBox::NoIcon);
  ShowBox(*box);
}

void QtView::ShowErrorBox(const std::string& text) {
  const auto box =
      PlainBox(title_.empty() ? kApplicationTitle : title_, text, QMessageBox::Critical);
  ShowBox(*box);
}

void QtView::ProcessMessages() {
  // Polling loops ask at every step, tens of thousands of times in a scan. Asking the toolkit a
  // few hundred times a second keeps the window as responsive and costs next to nothing.
  if (events_asked_.isValid() && events_asked_.elapsed() < kEventIntervalMs) return;
  QCoreApplication::processEvents();
  events_asked_.start();
}

void QtView::SetApplicationTitle(const std::string& title) {
  title_ = title;
  // Not the display name: Qt would append that to every window title.
  QCoreApplication::setApplicationName(Text(title));
}

// ---------------------------------------------------------------------------------------------
// Drawing the model

void QtView::SyncButton(ControlId id) {
  const TButton* model = nullptr;
  QAbstractButton* button = nullptr;
  switch (id) {
    case ControlId::kBitBtn1:
      model = &form_->BitBtn1;
      button = window_->BitBtn1;
      break;
    case ControlId::kBitBtn2:
      model = &form_->BitBtn2;
      button = window_->BitBtn2;
      break;
    case ControlId::kBitBtn3:
      model = &form_->BitBtn3;
      button = window_->BitBtn3;
      break;
    case ControlId::kSpeedButton1:
      model = &form_->SpeedButton1;
      button = window_->SpeedButton1;
      break;
    default:
      return;
  }
  button->setText(Text(model->Caption));
  button->setEnabled(model->Enabled);
  button->setVisible(model->Visible);
}

void QtView::SyncList() {
  QListWidget* list = window_->ListBox1;
  const auto& lines = form_->ListBox1.Items;
  const int count = static_cast<int>(lines.size());
  // Lines are only ever added; anything else redraws the list from the model.
  bool same_prefix = list->count() <= count;
  for (int i = 0; same_prefix && i < list->count(); ++i) {
    same_prefix = list->item(i)->text() == Text(lines[static_cast<std::size_t>(i)]);
  }
  if (!same_prefix) list->clear();
  const bool added = list->count() < count;
  for (int i = list->count(); i < count; ++i) {
    list->addItem(Text(lines[static_cast<std::size_t>(i)]));
  }
  list->setEnabled(form_->ListBox1.Enabled);
  // The newest line is kept in view.
  if (added) list->scrollToBottom();

  const int index = form_->ListBox1.ItemIndex;
  if (index >= 0 && index < count) {
    list->setCurrentRow(index);
    list->scrollToItem(list->item(index));
  } else {
    list->setCurrentRow(-1);
    list->clearSelection();
  }
}

void QtView::ControlChanged(ControlId id) {
  if (form_ == nullptr || !window_) return;
  FormWindow& w = *window_;
  switch (id) {
    case ControlId::kForm:
      w.setWindowTitle(Text(form_->Caption));
      return;
    case ControlId::kGroupBox1:
      w.GroupBox1->setEnabled(form_->GroupBox1.Enabled);
      return;
    case ControlId::kGroupBox2:
      w.GroupBox2->setEnabled(form_->GroupBox2.Enabled);
      return;
    case ControlId::kSelDevice: {
      const TComboBox& model = form_->SelDevice;
      QStringList items;
      for (const auto& item : model.Items) items.push_back(Text(item));
      QStringList shown;
      for (int i = 0; i < w.SelDevice->count(); ++i) shown.push_back(w.SelDevice->itemText(i));
      const QSignalBlocker block(w.SelDevice);
      if (items != shown) {
        w.SelDevice->clear();
        w.SelDevice->addItems(items);
      }
      const int index = model.ItemIndex;
      w.SelDevice->setCurrentIndex(index >= 0 && index < w.SelDevice->count() ? index : -1);
      w.SelDevice->setEnabled(model.Enabled);
      return;
    }
    case ControlId::kEdit1:
      w.Edit1->setText(Text(form_->Edit1.Text));
      w.Edit1->setEnabled(form_->Edit1.Enabled);
      return;
    case ControlId::kBitBtn1:
    case ControlId::kBitBtn2:
    case ControlId::kBitBtn3:
    case ControlId::kSpeedButton1:
      SyncButton(id);
      return;
    case ControlId::kListBox1:
      SyncList();
      return;
    case ControlId::kStatusBar1:
      w.StatusBar1->SetPanelText(Text(form_->StatusBar1.Panel0));
      return;
    case ControlId::kProgressBar1:
      SyncProgress();
      return;
  }
}

void QtView::SyncProgress() {
  const TProgressBar& bar = form_->ProgressBar1;
  window_->ProgressBar1->SetRange(bar.Min, bar.Max);
  window_->ProgressBar1->SetPosition(bar.Position);
}

void QtView::RepaintNow(ControlId id) {
  if (form_ == nullptr || !window_) return;
  // The bar is drawn again only when its filled part moved (a read-back moves it by a fraction
  // of a pixel per block).
  if (id == ControlId::kProgressBar1) {
    SyncProgress();
    window_->ProgressBar1->RepaintIfMoved();
    return;
  }
  if (id == ControlId::kListBox1) {
    RepaintList();
    return;
  }
  ControlChanged(id);
  if (QWidget* widget = window_->Control(id)) widget->repaint();
}

void QtView::RepaintList() {
  QListWidget* list = window_->ListBox1;
  const QScrollBar* bar = list->verticalScrollBar();
  // What is on screen before the change: a line added below the others, with the highlight
  // moving to it, leaves every other line where it was; only those two are drawn again.
  const int count_before = list->count();
  const int row_before = list->currentRow();
  const int scroll_before = bar->value();
  const int range_before = bar->maximum();
  const bool bar_before = bar->isVisible();
  const bool enabled_before = list->isEnabled();
  const QRect highlight_before =
      row_before >= 0 ? list->visualItemRect(list->item(row_before)) : QRect();
  SyncList();
  const bool only_added = list->count() >= count_before && bar->value() == scroll_before &&
                          bar->maximum() == range_before && bar->isVisible() == bar_before &&
                          list->isEnabled() == enabled_before;
  if (!only_added) {
    list->repaint();
    return;
  }
  QRegion changed(highlight_before);
  for (int row = count_before; row < list->count(); ++row) {
    changed += list->visualItemRect(list->item(row));
  }
  if (list->currentRow() >= 0) changed += list->visualItemRect(list->currentItem());
  list->viewport()->repaint(changed);
}

void QtView::SyncAll() {
  for (ControlId id : {ControlId::kForm, ControlId::kGroupBox1, ControlId::kSelDevice,
                       ControlId::kGroupBox2, ControlId::kEdit1, ControlId::kBitBtn1,
                       ControlId::kBitBtn2, ControlId::kSpeedButton1, ControlId::kBitBtn3,
                       ControlId::kListBox1, ControlId::kStatusBar1, ControlId::kProgressBar1}) {
    ControlChanged(id);
  }
}

// ---------------------------------------------------------------------------------------------
// The window's life

void QtView::Attach(TForm1& form) {
  form_ = &form;
  // The event loop ends when the main window closes, not when a message box (shown before the
  // window, at start-up) was the last window open.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    app->setQuitOnLastWindowClosed(false);
  }
  closed_ = false;
  window_ = std::make_unique<FormWindow>(*this, ScreenScale());
  FormWindow* w = window_.get();
  QObject::connect(w->BitBtn1, &QPushButton::clicked, w, [this] {
    if (form_ != nullptr) form_->BitBtn1Click();
  });
  QObject::connect(w->BitBtn2, &QPushButton::clicked, w, [this] {
    if (form_ != nullptr) form_->BitBtn2Click();
  });
  QObject::connect(w->BitBtn3, &QPushButton::clicked, w, [this] {
    if (form_ != nullptr) form_->BitBtn3Click();
  });
  QObject::connect(w->SpeedButton1, &QToolButton::clicked, w, [this] {
    if (form_ != nullptr) form_->SpeedButton1Click();
  });
  SyncAll();
}

void QtView::Detach() {
  form_ = nullptr;
  window_.reset();
}

void QtView::RunEventLoop() {
  if (form_ == nullptr || !window_) return;
  closed_ = false;
  next_action_ = 0;
  QEventLoop loop;
  loop_ = &loop;
  window_->show();
  window_->raise();
  window_->activateWindow();
  if (options_.script.actions && !options_.script.actions->empty()) {
    QTimer::singleShot(0, window_.get(), [this] { RunNextAction(); });
  }
  if (!closed_) loop.exec();
  loop_ = nullptr;
}

void QtView::RunNextAction() {
  const auto& actions = options_.script.actions;
  if (closed_ || form_ == nullptr || !actions || next_action_ >= actions->size()) return;
  RunAction((*actions)[next_action_++]);
  if (window_) QTimer::singleShot(0, window_.get(), [this] { RunNextAction(); });
}

void QtView::CloseWindow() {
  if (!window_) {
    closed_ = true;
    if (loop_ != nullptr) loop_->quit();
    return;
  }
  // Not from inside the window's own paint: close once the paint has ended.
  if (in_paint_) {
    if (!close_queued_) {
      close_queued_ = true;
      QTimer::singleShot(0, window_.get(), [this] {
        close_queued_ = false;
        if (!window_) return;
        closing_by_program_ = true;
        window_->close();
        closing_by_program_ = false;
      });
    }
    return;
  }
  closing_by_program_ = true;
  window_->close();
  closing_by_program_ = false;
}

bool QtView::OnCloseRequest() {
  // The close box is refused while an update runs: a drive must not be left half-flashed.
  const bool allowed = form_ == nullptr || form_->CanClose();
  if (form_ != nullptr && !closing_by_program_) form_->View().CloseAskedByOperator(allowed);
  if (!allowed) return false;
  closed_ = true;
  if (loop_ != nullptr) loop_->quit();
  return true;
}

void QtView::OnPaint() {
  if (form_ == nullptr) return;
  in_paint_ = true;
  form_->FormPaint();
  in_paint_ = false;
}

void QtView::OnActivate() {
  if (form_ != nullptr) form_->FormActivate();
}

void QtView::OnSelDeviceActivated(int index) {
  if (form_ == nullptr) return;
  form_->SelDevice.ItemIndex = index;
  form_->SelDeviceChange();
  // Through the window's own view, so that whatever wraps this one sees the pick too.
  form_->View().ControlChanged(ControlId::kSelDevice);
}

void QtView::OnStatusBarDoubleClick() {
  if (form_ != nullptr) form_->StatusBar1DblClick();
}

bool QtView::RunAction(const std::string& text) {
  if (form_ == nullptr || !window_) return false;
  const std::optional<OperatorAction> action = ParseOperatorAction(text);
  if (!action) return false;
  FormWindow& w = *window_;
  switch (action->kind) {
    case OperatorAction::Kind::kStart:
      w.BitBtn2->click();  // nothing happens while Start is disabled
      break;
    case OperatorAction::Kind::kExit:
      w.BitBtn3->click();
      break;
    case OperatorAction::Kind::kEject:
      form_->SpeedButton1Click();
      break;
    case OperatorAction::Kind::kStatusBarDblClick:
      OnStatusBarDoubleClick();
      break;
    case OperatorAction::Kind::kSelect:
      if (!action->row) return false;
      if (w.SelDevice->isEnabled() && *action->row < w.SelDevice->count()) {
        w.SelDevice->setCurrentIndex(*action->row);
        OnSelDeviceActivated(*action->row);
      }
      break;
  }
  return true;
}

}  // namespace omra::qt
