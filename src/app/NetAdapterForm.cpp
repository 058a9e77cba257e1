/*
 * Builds the modal adapter dialog and runs it. The constructor lays out the controls, fills the
 * list from NetAdapterEntries::Read and copies its address and description slots. Run shows the
 * dialog with exec() and hands back the choice when the result is 1. TakeSelection, reached from
 * "Use only Selected" or from a double click caught by the viewport's event filter, reads the
 * row's slot and ends the dialog; reject turns Escape and window closing into result 2. The panel
 * is painted by hand on a frameless translucent window, and a delegate splits each entry at its
 * tab into two columns.
 */
#include "app/NetAdapterForm.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>

#include "app/Glyphs.h"
#include "app/NetAdapterEntries.h"

namespace {

constexpr int kWidth = 433;
constexpr int kHeight = 226;
constexpr int kMargin = 8;
constexpr int kAddressColumn = 255;  // from the dialog's left edge, as "Address:"
constexpr int kListTop = 76;

// Styles the child controls only; the panel itself is painted in paintEvent, since the window
// background is translucent.
const char* const kPanelStyle = R"(
  QLabel { background: transparent; color: #e6e6e6; font-size: 13px; }
  QListWidget { background-color: #1a1c1e; color: #e6e6e6; border: 1px solid #4a5157;
                border-radius: 4px; font-size: 13px; outline: 0; }
  QListWidget::item:selected { background-color: #2d5a3b; color: #ffffff; }
  QPushButton { background-color: #33383d; color: #e6e6e6; border: 1px solid #4a5157;
                border-radius: 4px; padding: 3px 8px; font-size: 13px; }
  QPushButton:hover { background-color: #3d444a; }
  QPushButton:default { border-color: #3cd06a; }
)";

// Draws an entry's description and, after its tab, the address under the
// "Address:" heading; the entry text itself stays as built.
class EntryDelegate : public QStyledItemDelegate {
 public:
  // addressX is the address column's offset from a row's left edge, in the list's own coordinates.
  EntryDelegate(int addressX, QObject* parent) : QStyledItemDelegate(parent), addressX_(addressX) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem plain = option;
    // initStyleOption fills in the row's text, palette and state from the model.
    initStyleOption(&plain, index);
    const QString text = plain.text;
    plain.text.clear();  // background and selection only; the texts follow
    const QStyle* style = plain.widget ? plain.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);

    const int tab = text.indexOf(QLatin1Char('\t'));
    // trimmed drops the padding that EntryText added; a text without a tab is all description and
    // has no address.
    const QString description = tab < 0 ? text : text.left(tab).trimmed();
    const QString address = tab < 0 ? QString() : text.mid(tab + 1);
    const QRect r = option.rect.adjusted(4, 0, -4, 0);
    // With the list at x = 8 and an offset of 247, split lies under the "Address:" label at x =
    // 255 on the dialog, give or take the list's border.
    const int split = option.rect.left() + addressX_;
    painter->save();
    painter->setPen(plain.palette.color(
        (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    // The description stops 6 pixels before the address column and is elided there: starting at
    // row left + 4, its width is 247 - 4 - 6 = 237.
    const QRect left(r.left(), r.top(), split - r.left() - 6, r.height());
    painter->drawText(left, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(description, Qt::ElideRight, left.width()));
    painter->drawText(QRect(split, r.top(), r.right() - split, r.height()),
                      Qt::AlignVCenter | Qt::AlignLeft, address);
    painter->restore();
  }

 private:
  int addressX_;
};

}  // namespace

TFormNetAdapter::TFormNetAdapter(AdapterList& adapters, QWidget* owner) : QDialog(owner) {
  // 1. Controls; fields empty, SelectedIndex 0.
  BuildControls();
  // 2.-3. The adapters present now, Ethernet only, entry k in slot k + 1.
  const NetAdapterEntries list = NetAdapterEntries::Read(adapters);
  ListBox->addItems(list.entries);
  // The slots are copied so the dialog keeps them after the local list is gone; TakeSelection
  // reads them at row + 1.
  AdapterAddresses = list.addresses;
  AdapterDescriptions = list.descriptions;
  // 4. The first entry is selected.
  if (ListBox->count() > 0) ListBox->setCurrentRow(0);
}

void TFormNetAdapter::BuildControls() {
  // Frameless with a translucent background, so only the rounded panel that paintEvent fills is
  // visible.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(kWidth, kHeight);
  setModal(true);
  setStyleSheet(QString::fromLatin1(kPanelStyle));

  Label4 = new QLabel(QStringLiteral("Select Network Adapter"), this);
  Label4->setGeometry(kMargin + 4, 10, 340, 26);
  Label4->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold;"));
  Label1 = new QLabel(QStringLiteral("Available Network Adapters:"), this);
  Label1->setGeometry(kMargin + 4, 38, 300, 18);
  Label2 = new QLabel(QStringLiteral("Name"), this);
  Label2->setGeometry(kMargin, 57, 120, 18);
  Label3 = new QLabel(QStringLiteral("Address:"), this);
  Label3->setGeometry(kAddressColumn, 57, 120, 18);

  ListBox = new QListWidget(this);
  ListBox->setGeometry(kMargin, kListTop, 417, 113);
  ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  // The list owns the delegate; its offset of 247 lines the address column up with Label3.
  ListBox->setItemDelegate(new EntryDelegate(kAddressColumn - kMargin, ListBox));
  // Mouse events arrive at the viewport, so filtering it lets a double click end the dialog.
  ListBox->viewport()->installEventFilter(this);

  // The buttons sit 6 pixels below the 113-pixel list, at y = 195, and end at 221, inside the
  // 226-pixel dialog.
  const int buttonTop = kListTop + 113 + 6;
  Button1 = new QPushButton(QStringLiteral("Use only Selected"), this);
  Button1->setGeometry(kMargin, buttonTop, 140, 26);
  ButtonAll = new QPushButton(QStringLiteral("Use All"), this);
  ButtonAll->setGeometry(kMargin + 148, buttonTop, 100, 26);
  ButtonCloseApp = new QPushButton(QStringLiteral("Close App"), this);
  ButtonCloseApp->setGeometry(kWidth - kMargin - 100, buttonTop, 100, 26);
  // Both were marked default; one Enter key can press only one of them.
  ButtonCloseApp->setDefault(true);
  ButtonAll->setDefault(true);

  Image1 = new QLabel(this);
  Image1->setGeometry(kWidth - 48 - kMargin, kMargin, 48, 48);
  Image1->setPixmap(LogoPixmap(48));

  // Each button ends the modal loop through done with its result; "Use only Selected" first
  // records the selection.
  connect(Button1, &QPushButton::clicked, this, [this] { TakeSelection(); });
  connect(ButtonAll, &QPushButton::clicked, this, [this] { done(kUseAll); });
  connect(ButtonCloseApp, &QPushButton::clicked, this, [this] { done(kCloseApp); });
}

int TFormNetAdapter::Run(AdapterList& adapters, QWidget* owner, bool showCloseApp, QString* address,
                         QString* description) {
  // The dialog lives on the stack, so it is freed when Run returns.
  TFormNetAdapter dialog(adapters, owner);
  // This is set before exec, so the button is already hidden when the dialog first shows.
  dialog.ButtonCloseApp->setVisible(showCloseApp);
  const int result = dialog.exec();
  // For any result other than 1, *address and *description keep what the caller had in them.
  if (result == kUseSelected) {
    *address = dialog.SelectedAddress;
    *description = dialog.SelectedDescription;
  }
  return result;
}

void TFormNetAdapter::TakeSelection() {
  const QModelIndexList selected = ListBox->selectionModel()->selectedIndexes();
  // Read keeps at most 19 entries, so a row is at most 18 and SelectedIndex + 1 stays within the
  // 20 slots.
  SelectedIndex = selected.isEmpty() ? -1 : selected.first().row();
  // Index -1 reads slot 0, which is empty.
  SelectedAddress = AdapterAddresses[SelectedIndex + 1];
  SelectedDescription = AdapterDescriptions[SelectedIndex + 1];
  done(kUseSelected);
}

void TFormNetAdapter::reject() {
  // Escape and the window manager's close both arrive here, so every dismissal without a button
  // yields 2.
  done(kCloseApp);
}

bool TFormNetAdapter::eventFilter(QObject* watched, QEvent* event) {
  // The press of a double click has already selected the row, so TakeSelection reads that row.
  // Returning true keeps the list from handling the double click itself.
  if (watched == ListBox->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    TakeSelection();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TFormNetAdapter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The gradient runs from grey at the top to black at the bottom and is clipped to a rectangle
  // with 10-pixel rounded corners; the corners outside it stay transparent.
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, QColor(0x5c, 0x5c, 0x5c));
  gradient.setColorAt(1, Qt::black);
  QPainterPath panel;
  panel.addRoundedRect(QRectF(rect()), 10, 10);
  painter.fillPath(panel, gradient);
}

void TFormNetAdapter::showEvent(QShowEvent* event) {
  // Placed before the base handler shows the dialog, so the dialog appears already centred.
  CentreOnOwner();
  QDialog::showEvent(event);
}

void TFormNetAdapter::CentreOnOwner() {
  // Before the main window is first shown it has no place yet; it will open
  // centred on the screen, so the dialog goes there.
  const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  QRect area;
  // Example: an owner frame of 800×600 at (100, 100) has its centre at (499, 399), so the 433×226
  // dialog moves to (283, 286).
  if (owner && owner->isVisible())
    area = owner->frameGeometry();
  else if (const QScreen* screen = QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  // If neither an owner nor a screen gives an area, the dialog stays where it is.
  if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
}
