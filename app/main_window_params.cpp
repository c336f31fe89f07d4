// The window's parameters: the map the sliders feed, the record the preview, history and
// final render use, reset, random values and exchange presets.
#include <QTime>
#include <QToolButton>

#include <cstdlib>

#include "app_trace.h"
#include "image_data.h"
#include "main_window.h"
#include "nav_view.h"
#include "param_history.h"
#include "vl_slider.h"

void MyMainWindow::loadParams() {
  for (const ParamSpec& s : kParams) m_params.*s.field = m_paramValues[QLatin1String(s.key)];
}

// Each slider clamps to its range without a signal; the map and the record keep values
// outside a slider's range.
void MyMainWindow::updateSliders() {
  for (VlSlider* slider : sliders()) slider->updateSlider(m_paramValues[slider->key()]);
}

void MyMainWindow::doSliderChange(VlSlider* slider) {
  appTrace("VQ-MainWindow::doSliderChange()", QVariant("begin"));
  // After the run has ended (an edit box losing the focus as the window closes), the
  // parameters handed back must stay those the image was rendered with.
  if (m_rendering || m_finished) return;
  // A click on a handle that did not move it, or a value typed again, changes nothing:
  // no new preview and no history step that an undo would have to pass.
  const int viewChoices = m_viewChoices;
  if (m_paramValues.value(slider->key()) == slider->value()) {
    showProcessedView(viewChoices);
    return;
  }
  m_paramValues[slider->key()] = slider->value();
  loadParams();
  emit paramsChanged(&m_params);
  recordParams();
  showProcessedView(viewChoices);
  appTrace("VQ-MainWindow::doSliderChange()", QVariant("end"));
}

void MyMainWindow::setParams(piParam* p) {
  for (const ParamSpec& s : kParams) m_paramValues[QLatin1String(s.key)] = p->*s.field;
  loadParams();
  updateSliders();
}

void MyMainWindow::initWithParameters(piParam* p) {
  setParams(p);
  emit requestUndoRedo(1);
}

void MyMainWindow::initWithDefaultParams() {
  for (const ParamSpec& s : kParams) m_paramValues[QLatin1String(s.key)] = s.defaultValue;
  loadParams();
  recordParams();
}

// Records the parameters as a history step unless they equal the last step: every undo
// then changes something.
void MyMainWindow::recordParams() {
  const ParamHistory* history = m_imageData ? m_imageData->history() : nullptr;
  if (history && !history->undoStates().isEmpty()) {
    const piParam& last = history->undoStates().last();
    bool same = true;
    for (int k = 0; k < kParamCount && same; ++k) same = paramField(last, k) == paramField(m_params, k);
    if (same) return;
  }
  emit requestUndoRedo(1);
}

void MyMainWindow::doResetAll() {
  appTrace("VQ-MainWindow::doResetAll()", QVariant("begin"));
  if (m_rendering) return;
  const int viewChoices = m_viewChoices;
  initWithDefaultParams();
  updateSliders();
  emit paramsChanged(&m_params);
  m_navView->reset();  // back to the first tab, which also leaves the loupe
  showProcessedView(viewChoices);
  appTrace("VQ-MainWindow::doResetAll()", QVariant("end"));
}

void MyMainWindow::doRandParams() {
  appTrace("VQ-MainWindow::doRandParams()", QVariant("begin"));
  if (m_rendering) return;
  const int viewChoices = m_viewChoices;
  piParam p = m_params;
  randParams(&p);
  setParams(&p);
  emit paramsChanged(&m_params);
  recordParams();
  showProcessedView(viewChoices);
  appTrace("VQ-MainWindow::doRandParams()", QVariant("end"));
}

void MyMainWindow::randParams(piParam* p) { randParamsWithSeed(p, unsigned(QTime::currentTime().msec())); }

void MyMainWindow::randParamsWithSeed(piParam* p, unsigned seed) {
  std::srand(seed);
  std::rand();
  auto u = [] { return std::rand() / 2147483647.0; };
  auto cut2 = [](double x) { return int(x * 100 + 0.5) / 100.0; };
  // One draw picks the formula (above 0.5: the first), the next gives the value.
  auto choice = [&](double a1, double b1, double a2, double b2) {
    const double c = u();
    const double v = u();
    return c > 0.5 ? cut2(v * a1 + b1) : cut2(v * a2 + b2);
  };
  p->Strength = cut2(u() * 8);
  p->Threshold = choice(1, 0.5, 0.5, 0);
  p->Radius = choice(17, 8, 4, 4);
  p->Sharpness = choice(2, 1, 1, 0);
  p->Edge_Radius = choice(2.5, 1.5, 0.8, 0.7);
  u();
  p->Accent = cut2(u() * 5);
  u();
  p->Texture = cut2(u());
  p->Boost = choice(3, 1, 0.75, 0.25);
  p->Texture_Size = choice(4, 2, 1.2, 0.8);
}

void MyMainWindow::readPreset(QString xml) { readExchangePreset(xml, m_exchangeGroups); }

void MyMainWindow::setDefaultParams() { applyExchangeGroups(m_exchangeGroups, m_params); }
