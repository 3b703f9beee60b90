/*
 * Draws the beat count as centred text. The constructor loads the font and text technique, aligns
 * the text to centre and baseline, and places it slightly below the centre at a small scale. beat
 * replaces the string, and render draws through the instance taken from the text's object.
 */
#include "demo/beatcounter.h"

#include "core/formatter.h"
#include "datafile/collection.h"
#include "gl/platform/matrix.h"
#include "gl/render/font.h"
#include "gl/render/technique.h"
#include "stringcodec/utf8.h"

BeatCounter::BeatCounter(Kvt::DataFile::Collection &resources)
    : text(resources.get<Kvt::GL::Font>("ikarius-48.font"), &resources.get<Kvt::GL::Technique>("basic_text.tech")),
      instance(text.get_object()) {
  text.set_alignment(Kvt::GL::Text::CENTER, Kvt::GL::Text::BASELINE);
  Kvt::GL::Matrix m;
  m.translate(Kvt::GL::Matrix::Vector3(0, -0.17f, 0.001f));
  m.scale(Kvt::GL::Matrix::Vector3(0.02f, 0.02f, 0.02f));
  instance.set_matrix(m);
}

// For example, beat 13 gives "3 / 1".
std::string BeatCounter::make_text(int beat) { return Kvt::format("%d / %d", beat / 4, beat % 4); }

void BeatCounter::beat(int b) {
  Kvt::StringCodec::Utf8::Decoder decoder(Kvt::StringCodec::THROW_ON_ERROR);
  text.set_text(make_text(b), decoder);
}

void BeatCounter::render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const { instance.render(renderer, tag); }
