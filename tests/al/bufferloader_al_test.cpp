/*
 * Tests that the sound_data statement of the OpenAL buffer loader fills a buffer with the whole
 * decoded sound, whether it is given as parsed text, as a hand-built statement or in the binary
 * form. It also tests that undecodable data raises a data error carrying the file position and a
 * hex dump, while the buffer keeps its earlier contents. The sounds come from generated Ogg and
 * MP3 files, whose raw sample data gives the expected buffer size.
 */
#include "al/bufferloader.h"
#include "al/except.h"
#include "datafile/except.h"
#include "datafile/parser.h"
#include "io/memory.h"
#include "openal.h"
#include "soundfiles.h"
#include "tools/datatool/binarywriter.h"

#include <AL/al.h>

#include <cstdio>
#include <sstream>

using namespace Kvt;
using namespace Kvt::AL;

namespace {

ALint buffer_size(const Buffer &buffer)
{
  ALint value = -1;
  alGetBufferi(buffer.get_id(), AL_SIZE, &value);
  return value;
}

// A statement file with the bytes as an escaped string literal.
std::string statement_text(const std::string &bytes)
{
  std::string text = "sound_data \"";
  char hex[8];
  for (unsigned char c : bytes) {
    // Each byte becomes a four-character \xNN escape, so every byte, including quotes and zero,
    // reaches the parser unchanged.
    std::snprintf(hex, sizeof(hex), "\\x%02x", c);
    text += hex;
  }
  return text + "\";\n";
}

void load_text(Buffer &buffer, const std::string &text)
{
  IO::Memory memory(text.data(), text.size());
  DataFile::Parser parser(memory, "sound.buf");
  Buffer::Loader loader(buffer);
  loader.load(parser);
}

// The same statement in the binary form, which loads straight into the
// loader's argument blocks.
std::string binary_text(const std::string &bytes)
{
  std::string text = statement_text(bytes);
  IO::Memory in(text.data(), text.size());
  std::ostringstream out;
  DataTool::BinaryWriter writer(out);
  writer.write_all(in, "sound.txt");
  return out.str();
}

} // namespace

class BufferLoader_AL : public OpenALTest {};

TEST_F(BufferLoader_AL, SoundDataFillsTheBufferWithTheWholeSound)
{
  SoundFiles::Ogg ogg = SoundFiles::make_ogg("data", 22050, 2, 0.4);
  SoundFiles::Mp3 mp3 = SoundFiles::make_mp3("data", 44100, 1, 0.3);
  std::string mp3_bytes = SoundFiles::read_file(mp3.file);

  Buffer from_ogg;
  load_text(from_ogg, statement_text(SoundFiles::read_file(ogg.file)));
  EXPECT_EQ(ALint(ogg.raw.size()), buffer_size(from_ogg));

  Buffer from_mp3;
  Buffer::Loader loader(from_mp3);
  EXPECT_EQ(&from_mp3, &loader.get_object());
  DataFile::Statement statement("sound_data");
  statement.args.push_back(DataFile::Value('s', mp3_bytes));
  loader.load_statement(statement);
  EXPECT_EQ(ALint(mp3.raw.size()), buffer_size(from_mp3));
  // 0.3 seconds at 44100 Hz is 13230 frames of two bytes each for one channel, which fixes the
  // size independently of the helper's raw data.
  EXPECT_EQ(ALint(13230 * 2), buffer_size(from_mp3));
}

TEST_F(BufferLoader_AL, SoundDataLoadsFromTheBinaryForm)
{
  SoundFiles::Ogg ogg = SoundFiles::make_ogg("binary", 22050, 1, 0.3);
  std::string binary = binary_text(SoundFiles::read_file(ogg.file));
  // Asserting the __bin prefix ensures that the load below goes through the binary form rather
  // than through text.
  ASSERT_EQ(0u, binary.find("__bin"));
  Buffer buffer;
  load_text(buffer, binary);
  EXPECT_EQ(ALint(ogg.raw.size()), buffer_size(buffer));
}

TEST_F(BufferLoader_AL, UndecodableDataLeavesTheBuffer)
{
  SoundFiles::Ogg ogg = SoundFiles::make_ogg("kept", 22050, 1, 0.2);
  Buffer buffer;
  load_text(buffer, statement_text(SoundFiles::read_file(ogg.file)));
  try {
    load_text(buffer, "\n" + statement_text("RIFF....WAVE"));
    FAIL();
  } catch (const DataFile::data_error &e) {
    std::string what = e.what();
    EXPECT_EQ(0u, what.find("sound.buf:2: ")) << what;
    EXPECT_NE(std::string::npos, what.find("52 49 46 46 2E 2E 2E 2E")) << what;
  }
  EXPECT_EQ(ALint(ogg.raw.size()), buffer_size(buffer));
}
