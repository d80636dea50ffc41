#pragma once
// Fading a form in when it is shown, by raising its window opacity in steps
// driven by a thread timer.
//
// Where the window system ignores window opacity (Wayland) the unit-wide
// switch starts false; the setting "UseAlpha" (1 or 0) then decides.

#include <QObject>
#include <cstdint>
#include <memory>

#include "foundation/TObject.h"
#include "foundation/ThreadTimer.h"

class QWidget;

namespace trovisk {

enum TAlphaSpeed { asNone, asSlow, asNormal, asFast };

// The tick interval (ms) and opacity step of each speed.
struct TAlphaSpeedInfo {
  int Interval;
  int Step;
};
TAlphaSpeedInfo AlphaSpeedInfo(TAlphaSpeed Speed);

// The unit-wide switch, set at the unit's first use and re-read by every Loaded.
bool UseAlpha();
void SetUseAlpha(bool Value);

class TAlphaShow : public QObject, public TObject {
public:
  // Owner is the form to fade; it owns the component. Loaded runs at once.
  explicit TAlphaShow(QWidget* Owner);
  ~TAlphaShow() override;

  // Re-reads "UseAlpha" with the current switch for default, then hooks the
  // owner form's show and hide when the switch is on.
  void Loaded();

  TAlphaSpeed SpeedSetting() const { return speed_; }
  void SetSpeedSetting(TAlphaSpeed Value);
  uint8_t AlphaFrom = 0;
  uint8_t AlphaTo = 255;
  TNotifyEvent OnAfterAlpha;

  // Starts a fade of the hooked form; nothing when none is hooked, the speed
  // is asNone or no main-thread poster runs the ticks (QtMainThread.h).
  void FadeIn() { StartFade(true); }
  void FadeOut() { StartFade(false); }
  bool Hooked() const { return form_ != nullptr; }
  // The opacity value (0..255) last given to the form.
  int AlphaBlendValue() const { return value_; }

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void StartFade(bool In);
  void FadeStep();
  void ApplyValue(int Value);
  std::unique_ptr<TThreadTimer> timer_;
  QWidget* owner_;
  QWidget* form_ = nullptr;
  TAlphaSpeed speed_ = asNormal;
  bool fadingIn_ = true;
  int value_ = 255;
};

}  // namespace trovisk
