// The image data model of the editor: the source samples (8-bit or 16-bit 0..32768 RGB
// rows, overwritten by the final render), a 32-bit display copy, and the view image the
// canvas paints, with the engine's preview of the visible rectangle laid over it.
// VlImageData holds the generic machinery; MyImageData calls the engine.
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>

#include "ipc/ipc_params.h"

class MyMainWindow;
class ParamHistory;

// Row length of an engine sample buffer of w pixels: the samples rounded down to a
// multiple of 16 bytes, plus 16.
inline int sampleRowBytes(int width, int pixelType) {
  return (width * (pixelType == 3 ? 6 : 3)) / 16 * 16 + 16;
}

class VlImageData : public QObject {
  Q_OBJECT
public:
  explicit VlImageData(MyMainWindow* window);
  ~VlImageData() override;

  int setup(int width, int height, unsigned char* displayBits, int displayRowBytes, unsigned char* sourceBits,
            int sourceRowBytes, int pixelType);
  QImage getBeforeImage() const;
  void updateParams(piParam* p);
  // Copies the samples of rect, every dec-th pixel, into out (rows of outRowBytes).
  // Refuses a rectangle that does not lie inside the image or a dec below 1.
  bool getInRectData(QRect rect, int dec, unsigned char* out, int outRowBytes, int = 0, int = 0);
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
  int viewMode() const { return m_viewMode; }
  bool reprocessPending() const { return m_reprocessPending; }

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
  QImage* m_displayImage;
  unsigned char* m_sourceBits;
  int m_sourceRowBytes;
  int m_pixelType;
  int m_width, m_height;
  unsigned char* m_workBits;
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
  QRect m_inRect;
  int m_dec;
  MyMainWindow* m_window;
  ParamHistory* m_history;
};

class MyImageData : public VlImageData {
  Q_OBJECT
public:
  explicit MyImageData(MyMainWindow* window);

  int doPreProc() override;
  // The preview pass: the visible rectangle at the decimation, through the engine,
  // enlarged back and laid over the view image.
  void doProc(piParam* params) override;
  int procImData(piParam* params, int pixelType, int width, int height, unsigned char* src, int srcRowBytes,
                 unsigned char* dst, int dstRowBytes, int scale, int progress, int last) override;
  QImage* getImageForThumbnail(int width, int height, int maxStep, int& step) override;
  QImage* getImageForLoupe(int width, int height, int maxStep, int& step, QPoint pos);

private:
  QImage* cropImage(int width, int height, int d, QPoint topLeft);
};
