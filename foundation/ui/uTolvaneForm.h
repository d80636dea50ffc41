#pragma once
// The base of the program's own top-level windows. It remembers each window's
// placement in the settings store under "Forms\" + its key and restores it
// after construction, and while a text-editing control has the focus, typed
// keys reach that control instead of firing menu or action shortcuts.
//
// The placement is the window's geometry without its frame: Left and Top
// relative to its monitor, Width and Height, so that the four numbers
// describe one rectangle and a reopened window neither moves nor grows by its
// frame. "Monitor" is an index of QGuiApplication::screens().
//
// Forms are made with Create<T>(Owner) or CreateWithKey<T>(Owner, Store, Key):
// T's constructor takes the owner and builds the controls, then the
// after-construction step reads the placement, so that it wins over the
// designed size.

#include <QDialog>

#include <string>

class QKeyEvent;

namespace trovisk {

class TTolvaneForm : public QDialog {
public:
  explicit TTolvaneForm(QWidget* AOwner = nullptr);
  // A top-level form writes its placement.
  ~TTolvaneForm() override;

  template <class T>
  static T* Create(QWidget* AOwner) {
    T* form = new T(AOwner);
    form->AfterConstruction();
    return form;
  }
  template <class T>
  static T* CreateWithKey(QWidget* AOwner, bool StoreToRegistry, const std::string& Key) {
    T* form = new T(AOwner);
    form->key_ = Key;
    form->storeToRegistry_ = StoreToRegistry;
    form->AfterConstruction();
    return form;
  }

  // The key becomes the object name when empty; then the placement is read.
  virtual void AfterConstruction();
  virtual void SaveFormPosition();
  virtual void LoadFormPosition();
  // False when the key belongs to the focused text-editing control (every key
  // but Tab and F1): it then reaches the control and fires no shortcut.
  virtual bool IsShortCut(const QKeyEvent* Key);

  bool StoreToRegistry() const { return storeToRegistry_; }
  void SetStoreToRegistry(bool Value) { storeToRegistry_ = Value; }
  const std::string& Key() const { return key_; }
  // A non-empty key reads the placement at once.
  void SetKey(const std::string& Value);
  // The settings section of the placement: "Forms\" + Key with every "\" and
  // "%" of Key written as "%5C" and "%25", so a key never names a sub-key.
  std::string PlacementSection() const;

  // While above 0 the form does not repaint.
  int PaintLockCount() const { return paintLockCount_; }
  void SetPaintLockCount(int Value);

protected:
  void showEvent(QShowEvent* Event) override;

private:
  bool storeToRegistry_ = true;
  std::string key_;
  int paintLockCount_ = 0;
  bool constructed_ = false;
  bool placed_ = false;  // a stored geometry was applied and awaits the first show
};

// The monitor (index of QGuiApplication::screens()) holding the largest part
// of Rect; else the one nearest to its centre; the primary when there is none.
int MonitorOfRect(const QRect& Rect);
int PrimaryMonitorIndex();

}  // namespace trovisk
