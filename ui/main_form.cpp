#include "ui/main_form.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>

#include "platform/text_compare.h"
#include "ui/error_report.h"
#include "ui/form_fonts.h"
#include "ui/tarvel_build_info.h"
#include "ui_Main.h"

namespace tarvel {

namespace {

// The green check mark of the Options page's OK; Qt derives the grey disabled look itself.
QIcon GreenCheckMark() {
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0, 128, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(QPolygonF({QPointF(3, 9.5), QPointF(7.5, 14), QPointF(15, 4)}));
  painter.end();
  return QIcon(pixmap);
}

void SetPixelFont(QWidget* widget, int pixelSize, bool underline = false) {
  QFont font = UiFont(pixelSize);
  font.setUnderline(underline);
  widget->setFont(font);
}

}  // namespace

TMainForm::TMainForm(IUserDialogs& dialogs, TTimeEnv env, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TMainForm>()),
      dialogs_(dialogs),
      env_(std::move(env)),
      scanReport_(dialogs_, env_.Format) {
  ui_->setupUi(this);
  dialogs_.SetControls(ui_->centralwidget);
  setFont(UiFont(10));
  SetPixelFont(ui_->Label3, 16);
  SetPixelFont(ui_->Label4, 11);
  SetPixelFont(ui_->LSiteInfo, 11, true);
  SetPixelFont(ui_->LMailInfo, 11, true);

  // One text panel over the whole bar, in the system's status-bar font.
  statusPanel_ = new QLabel(ui_->SB);
  statusPanel_->setObjectName(QStringLiteral("SBPanel"));
  ui_->SB->setFont(QApplication::font(ui_->SB));
  ui_->SB->addWidget(statusPanel_, 1);

  ui_->CBCurProfile->setEditText(QStringLiteral("<выберите профиль>"));
  ui_->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  ui_->BOptOk->setIcon(GreenCheckMark());
  ui_->BOptOk->setIconSize(QSize(18, 18));
  ui_->BOptCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  SetUpAboutPage();
  GrowLabelsToFit(this);

  ui_->NPage->setCurrentIndex(0);
  // The window fits its content and keeps that size; it opens where it was designed to.
  setFixedSize(ui_->NPage->geometry().right() + 1,
               ui_->NPage->height() + ui_->SB->sizeHint().height());
  move(232, 158);

  ConnectClick(ui_->BOptionsShow, &TMainForm::BOptionsShowClick);
  ConnectClick(ui_->BAboutProg, &TMainForm::BAboutProgClick);
  ConnectClick(ui_->BitBtn1, &TMainForm::BitBtn1Click);
  connect(ui_->LSiteInfo, &TLinkLabel::clicked, this, [this] { Run(&TMainForm::LSiteInfoClick); });
  connect(ui_->LMailInfo, &TLinkLabel::clicked, this, [this] { Run(&TMainForm::LMailInfoClick); });
  ConnectMainPage();
  ConnectOptionsPage();
}

TMainForm::~TMainForm() = default;

void TMainForm::SetUpAboutPage() {
  ui_->Label7->setText(QStringLiteral(TARVEL_VERSION));
  ui_->LSiteInfo->setText(QStringLiteral(TARVEL_SITE_URL));
  ui_->LMailInfo->setText(QStringLiteral("mailto: ") + QStringLiteral(TARVEL_MAIL_ADDRESS));
  ui_->Label12->setText(QStringLiteral(TARVEL_MAKER_NAME " " TARVEL_MAKER_YEAR));
  ui_->Label13->setText(QStringLiteral(TARVEL_TERMS_LINE));
}

void TMainForm::Run(Handler handler) {
  RunAlone([this, handler] { (this->*handler)(); });
}

void TMainForm::RunAlone(const std::function<void()>& body) {
  if (handling_) return;
  handling_ = true;
  struct Done {
    bool& handling;
    ~Done() { handling = false; }
  } done{handling_};
  RunGuarded(dialogs_, body);
}

void TMainForm::ConnectClick(QAbstractButton* button, Handler handler) {
  connect(button, &QAbstractButton::clicked, this, [this, handler] { Run(handler); });
}

void TMainForm::SelectPage(const QString& name) {
  const std::string wanted = name.toStdString();
  QWidget* page = nullptr;
  for (int i = 0; i < ui_->NPage->count() && page == nullptr; ++i) {
    if (SameText(ui_->NPage->widget(i)->objectName().toStdString(), wanted)) {
      page = ui_->NPage->widget(i);
    }
  }
  if (page == nullptr || page == ui_->NPage->currentWidget()) return;

  // Back from the Options page, where pairs come and go.
  ShowPairsHint();
  const QWidget* focus = QApplication::focusWidget();
  const bool focusInPages = focus != nullptr && ui_->NPage->isAncestorOf(focus);
  ui_->NPage->setCurrentWidget(page);
  if (!focusInPages) return;
  for (QWidget* w = page->nextInFocusChain(); w != page; w = w->nextInFocusChain()) {
    if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
        w->isEnabled() && w->isVisibleTo(page) && w->focusProxy() == nullptr) {
      w->setFocus(Qt::TabFocusReason);
      break;
    }
  }
}

QString TMainForm::CurrentPageName() const {
  return ui_->NPage->currentWidget()->objectName();
}

void TMainForm::SetStatusText(const QString& text) {
  // The panel's accessible name is its text, set as a name of its own: setting it raises the
  // name-change event by which a screen reader hears the progress of an update, each time.
  statusPanel_->setAccessibleName(text);
  statusPanel_->setText(text);
  ui_->SB->repaint();
}

void TMainForm::ClearStatusText() {
  statusPanel_->setAccessibleName(QString());
  statusPanel_->clear();
  ui_->SB->repaint();
}

QString TMainForm::StatusText() const {
  return statusPanel_->text();
}

void TMainForm::FormShow() {
  Profiles.Clear();
  // Also when the load raises: the list then shows what there is.
  struct Hint {
    TMainForm* form;
    ~Hint() { form->ShowPairsHint(); }
  } hint{this};
  LoadSettings();
  // Not a click: FormShow runs as a handler, and a click now would be refused as a second one.
  if (ui_->CBOnRunScan->isChecked()) RunGuarded(dialogs_, [this] { BReScanClick(); });
}

void TMainForm::LoadSettings() {
  tarvel::LoadSettings(Profiles, CurrentProfile, *this, env_, scanReport_);
}

void TMainForm::SaveSettings() {
  tarvel::SaveSettings(Profiles, CurrentProfile, *this);
}

void TMainForm::CreateDefaultProfile() {
  tarvel::CreateDefaultProfile(Profiles, CurrentProfile, *this, env_, scanReport_);
}

void TMainForm::showEvent(QShowEvent* event) {
  if (!formShown_) {
    formShown_ = true;
    Run(&TMainForm::FormShow);
  }
  QMainWindow::showEvent(event);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
  const QWidget* page = ui_->NPage->currentWidget();
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && page == ui_->About) {
    ui_->BitBtn1->click();
  } else if (enter && page == ui_->Options) {
    ui_->BOptOk->click();
  } else if (event->key() == Qt::Key_Escape && page == ui_->Options) {
    ui_->BOptCancel->click();
  } else {
    QMainWindow::keyPressEvent(event);
  }
}

void TMainForm::BOptionsShowClick() {
  SelectPage(QStringLiteral("Options"));
}

void TMainForm::BAboutProgClick() {
  SelectPage(QStringLiteral("About"));
}

void TMainForm::BitBtn1Click() {
  SelectPage(QStringLiteral("Main"));
}

// The shell's answer is not looked at: a link nothing can open shows nothing.
void TMainForm::LSiteInfoClick() {
  QDesktopServices::openUrl(QUrl(ui_->LSiteInfo->text()));
}

void TMainForm::LMailInfoClick() {
  QDesktopServices::openUrl(QUrl(ui_->LMailInfo->text()));
}

}  // namespace tarvel
