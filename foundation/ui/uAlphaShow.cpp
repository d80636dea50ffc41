#include "foundation/ui/uAlphaShow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "foundation/omPublic.h"
#include "platform/MainThreadQueue.h"

namespace trovisk {

namespace {

std::atomic<bool> g_useAlpha{false};
std::once_flag g_unitStarted;

// The unit start: off where the window system ignores opacity, else the setting.
void StartUnit() {
  std::call_once(g_unitStarted, [] {
    bool supported = !QGuiApplication::platformName().startsWith("wayland");
    bool value = false;
    if (supported) {
      try {
        value = ReadStoreValue("", "UseAlpha", Variant(true)).AsBoolean();
      } catch (...) {
        value = false;  // a hand-edited text that is no Boolean
      }
    }
    g_useAlpha = value;
  });
}

}  // namespace

TAlphaSpeedInfo AlphaSpeedInfo(TAlphaSpeed Speed) {
  switch (Speed) {
    case asNone: return {0, 0};
    case asSlow: return {50, 8};
    case asNormal: return {30, 16};
    case asFast: return {20, 32};
  }
  return {0, 0};
}

bool UseAlpha() {
  StartUnit();
  return g_useAlpha;
}

void SetUseAlpha(bool Value) {
  StartUnit();
  g_useAlpha = Value;
}

TAlphaShow::TAlphaShow(QWidget* Owner) : QObject(Owner), timer_(std::make_unique<TThreadTimer>()), owner_(Owner) {
  timer_->OnTimer = [this](TObject*) { FadeStep(); };
  SetSpeedSetting(asNormal);
  Loaded();
}

// Qt drops a destroyed event filter by itself.
TAlphaShow::~TAlphaShow() { timer_.reset(); }

void TAlphaShow::Loaded() {
  int stored = UseAlpha() ? 1 : 0;
  try {
    stored = ReadStoreValue("", "UseAlpha", Variant(int32_t{stored})).AsInteger();
  } catch (...) {
    stored = 0;
  }
  SetUseAlpha(stored == 1);
  if (UseAlpha() && owner_ && owner_->isWindow() && !form_) {
    form_ = owner_;
    // The form's own show handler runs after the filter, so after the fade has started.
    form_->installEventFilter(this);
  }
}

void TAlphaShow::SetSpeedSetting(TAlphaSpeed Value) {
  speed_ = Value;
  timer_->SetEnabled(false);
  timer_->SetInterval(AlphaSpeedInfo(Value).Interval);
}

bool TAlphaShow::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == form_) {
    if (Event->type() == QEvent::Show) StartFade(true);
    else if (Event->type() == QEvent::Hide) timer_->SetEnabled(false);
  }
  return QObject::eventFilter(Watched, Event);
}

void TAlphaShow::ApplyValue(int Value) {
  value_ = Value;
  form_->setWindowOpacity(Value / 255.0);
}

void TAlphaShow::StartFade(bool In) {
  // Without the program's event-loop poster no tick would ever run and the
  // form would stay see-through: it then appears at once.
  if (!form_ || speed_ == asNone || !HasMainThreadPoster()) return;
  fadingIn_ = In;
  ApplyValue(In ? AlphaFrom : AlphaTo);
  timer_->SetEnabled(true);
}

void TAlphaShow::FadeStep() {
  if (!form_) return;
  const int step = AlphaSpeedInfo(speed_).Step;
  bool reached;
  if (fadingIn_) {
    ApplyValue(std::min<int>(AlphaTo, value_ + step));
    reached = value_ >= AlphaTo;
  } else {
    ApplyValue(std::max<int>(AlphaFrom, value_ - step));
    reached = value_ <= AlphaFrom;
  }
  if (reached) {
    timer_->SetEnabled(false);
    if (OnAfterAlpha) OnAfterAlpha(this);
  }
}

}  // namespace trovisk
