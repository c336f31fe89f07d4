// The image data model of the editor: the source samples (8-bit or 16-bit 0..32768 RGB
// rows, overwritten by the final render), a 32-bit display copy, and the view image the
// canvas paints, with the engine's preview of the visible rectangle laid over it.
// VlImageData holds the generic machinery; MyImageData calls the engine.
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <cstddef>
#include <vector>

#include "image_data_host.h"
#include "ipc/ipc_params.h"
#include "vlisorbel30.h"

struct VLPSImage;

class ParamHistory;

// Row length of an engine sample buffer of w pixels (the engine's row step).
inline int sampleRowBytes(int width, int pixelType) {
  return static_cast<int>(vlRowStep(static_cast<int64_t>(width) * (pixelType == 3 ? 6 : 3)));
}

class VlImageData : public QObject {
  Q_OBJECT
public:
  explicit VlImageData(ImageDataHost* window);
  ~VlImageData() override;

  // shown false: a run without a window, whose view image nobody sees, so it is not
  // filled from the display image.
  int setup(int width, int height, unsigned char* displayBits, int displayRowBytes, unsigned char* sourceBits,
            int sourceRowBytes, int pixelType, bool shown = true);
  QImage getBeforeImage() const;
  void updateParams(piParam* p);
  // Copies the samples of rect, every dec-th pixel, into out (rows of outRowBytes).
  // Refuses a rectangle that does not lie inside the image or a dec below 1.
  bool getInRectData(QRect rect, int dec, unsigned char* out, int outRowBytes, int = 0, int = 0);
  // Whether rect lies inside the image and step is at least 1.
  bool canSample(const QRect& rect, int step) const;
  bool makeViewImage(QRect& rect, QImage* overlay, bool postProcess);
  void setupOrigImageWithICC();
  void release();

  virtual int doPreProc();
  virtual void doProc(piParam* params);
  virtual int procImData(piParam* params, int pixelType, int width, int height, unsigned char* src,
                         int srcRowBytes, unsigned char* dst, int dstRowBytes, int scale, int progress, int last);
  virtual QImage* getImageForThumbnail(int width, int height, int maxStep, int& step);
  virtual int procThumbData(piParam* params, unsigned char* src, unsigned char* dst, int width, int height,
                            int rowBytes, int scale);
  virtual bool needsPostProcess();
  virtual void doPostProcess(unsigned char* bits, int bytesPerLine, int width, int height);
  virtual bool isPlanarProcessingMode();

  int width() const { return m_width; }
  int height() const { return m_height; }
  int pixelType() const { return m_pixelType; }
  QImage* viewImage() const { return m_viewImage; }
  QImage* displayImage() const { return m_displayImage; }
  QImage* processedImage() const { return m_processedImage; }
  ParamHistory* history() const { return m_history; }
  const QRect& inRect() const { return m_inRect; }
  int decimation() const { return m_dec; }
  bool reprocessPending() const { return m_reprocessPending; }
  bool busy() const { return m_busy; }
  // Ends the pass under way at the engine's next progress report, without a new one.
  void stopPass() {
    if (m_busy) m_stopPending = true;
  }
  bool passShouldStop() const { return m_busy && (m_restartPending || m_stopPending); }

signals:
  void updateView(QRect& rect);
  void historyStatusChange(int histStatus);

public slots:
  void setRoi(QRect& rect);
  virtual void modeChange(QRect& rect, int mode);
  void compute(int cmd);
  void historyRequest(int cmd);
  void requestUpdate(QRect& rect);
  void doParamChanged(piParam* m_p);
  void setInRectDec(QRect& rect, int dec);
  void doPreviewModeChanged(QRect& rect, int mode, int brightness);
  void setNeedsUpd();

protected:
  // The host's display widget (null without a host).
  QWidget* hostWidget() const { return m_window ? m_window->displayWidget() : nullptr; }

  QImage* m_displayImage;
  unsigned char* m_sourceBits;
  int m_sourceRowBytes;
  int m_pixelType;
  int m_width, m_height;
  // The samples the engine renders in place and the display conversion reads; kept from
  // pass to pass while they fit in m_workBytes, freed with the model.
  unsigned char* m_workBits;
  size_t m_workBytes = 0;
  int m_workRowBytes;
  QRect m_roi;
  int m_viewMode;
  QImage* m_viewImage;
  QImage* m_processedImage;
  // The image rectangle m_processedImage was rendered for: a view that moved a few pixels
  // without a new pass (setNeedsUpd) shows it there, not shifted to the new rectangle.
  QRect m_processedRect;
  bool m_reprocessPending;
  bool m_busy;
  // A change arrived while a pass runs: the engine is told to stop and the pass starts over.
  bool m_restartPending = false;
  bool m_stopPending = false;
  QRect m_inRect;
  int m_dec;
  ImageDataHost* m_window;
  ParamHistory* m_history;
};

class MyImageData : public VlImageData {
  Q_OBJECT
public:
  explicit MyImageData(ImageDataHost* window);

  int doPreProc() override;
  // The preview run: the visible rectangle at the decimation through the engine, enlarged
  // back and laid over the view image; below a decimation of 2 that is all, above it the
  // settled pass follows, the rectangle at full resolution.
  void doProc(piParam* params) override;
  int procImData(piParam* params, int pixelType, int width, int height, unsigned char* src, int srcRowBytes,
                 unsigned char* dst, int dstRowBytes, int scale, int progress, int last) override;
  QImage* getImageForThumbnail(int width, int height, int maxStep, int& step) override;
  QImage* getImageForLoupe(int width, int height, int maxStep, int& step, QPoint pos);
  // The source samples changed (the final render writes them): the next passes sample
  // afresh.
  void forgetSamples();
  // Where the last quick or settled pass that was shown spent its time, in milliseconds:
  // sampling (or copying the kept samples), the engine, the display conversion, the
  // composition of the view image and the repaint (the slots of updateView); and the step
  // the pass rendered at.
  struct PassTimes {
    double sample = 0, engine = 0, display = 0, compose = 0, paint = 0;
    int step = 0;
  };
  const PassTimes& lastPassTimes(bool settled) const { return m_passTimes[settled ? 1 : 0]; }

private:
  // Samples of rect at step (rows of rowBytes, zero past the samples) taken from source.
  struct KeptSamples {
    const unsigned char* source = nullptr;
    QRect rect;
    int step = 0;
    int rowBytes = 0;
    std::vector<unsigned char> samples;
  };
  // The kept samples of rect at step, taken when missing.
  const KeptSamples& sampled(const QRect& rect, int step);

  // One pass over the preview rectangle: the quick one at the decimation or the settled
  // one at full resolution; false when there was nothing to render or the pass was stopped.
  bool previewPass(piParam* params, bool settled);
  // Makes m_workBits hold at least bytes (its contents are then undefined).
  void reserveWork(size_t bytes);
  QImage* cropImage(int width, int height, int d, QPoint topLeft);
  KeptSamples m_kept;  // the quick pass's
  PassTimes m_passTimes[2];  // the quick pass's, the settled pass's
  // Whether the engine reported progress during the last procImData: an effect with
  // nothing to do returns without a report and without writing its destination.
  bool m_heardProgress = false;
};
