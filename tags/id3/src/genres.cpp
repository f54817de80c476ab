// The ID3v1 genre list and the conversions between genre numbers and names.
#include <charconv>
#include <string>

#include "vocamo/id3v1.h"
#include "vocamo/text.h"

namespace vocamo::id3 {

// A name's position is its genre number, so entries must not be reordered, removed or inserted in
// the middle. ID3v1GenreIndex compares whole strings, so respelling an entry makes text with the
// old spelling fall back to "Other".
const char16_t* const ID3v1Genres[kID3v1GenreCount] = {
    u"Blues", u"Classic Rock", u"Country", u"Dance", u"Disco", u"Funk",
    u"Grunge", u"Hip-Hop", u"Jazz", u"Metal", u"New Age", u"Oldies",
    u"Other", u"Pop", u"R&B", u"Rap", u"Reggae", u"Rock",
    u"Techno", u"Industrial", u"Alternative", u"Ska", u"Death Metal", u"Pranks",
    u"Soundtrack", u"Euro-Techno", u"Ambient", u"Trip-Hop", u"Vocal", u"Jazz+Funk",
    u"Fusion", u"Trance", u"Classical", u"Instrumental", u"Acid", u"House",
    u"Game", u"Sound Clip", u"Gospel", u"Noise", u"AlternRock", u"Bass",
    u"Soul", u"Punk", u"Space", u"Meditative", u"Instrumental Pop", u"Instrumental Rock",
    u"Ethnic", u"Gothic", u"Darkwave", u"Techno-Industrial", u"Electronic", u"Pop-Folk",
    u"Eurodance", u"Dream", u"Southern Rock", u"Comedy", u"Cult", u"Gangsta",
    u"Top 40", u"Christian Rap", u"Pop/Funk", u"Jungle", u"Native American", u"Cabaret",
    u"New Wave", u"Psychedelic", u"Rave", u"Showtunes", u"Trailer", u"Lo-Fi",
    u"Tribal", u"Acid Punk", u"Acid Jazz", u"Polka", u"Retro", u"Musical",
    u"Rock & Roll", u"Hard Rock", u"Folk", u"Folk-Rock", u"National Folk", u"Swing",
    u"Fast Fusion", u"Bebob", u"Latin", u"Revival", u"Celtic", u"Bluegrass",
    u"Avantgarde", u"Gothic Rock", u"Progressive Rock", u"Psychedelic Rock", u"Symphonic Rock", u"Slow Rock",
    u"Big Band", u"Chorus", u"Easy Listening", u"Acoustic", u"Humour", u"Speech",
    u"Chanson", u"Opera", u"Chamber Music", u"Sonata", u"Symphony", u"Booty Bass",
    u"Primus", u"Porn Groove", u"Satire", u"Slow Jam", u"Club", u"Tango",
    u"Samba", u"Folklore", u"Ballad", u"Power Ballad", u"Rhythmic Soul", u"Freestyle",
    u"Duet", u"Punk Rock", u"Drum Solo", u"A capella", u"Euro-House", u"Dance Hall",
    u"Goa", u"Drum & Bass", u"Club-House", u"Hardcore", u"Terror", u"Indie",
    u"BritPop", u"Negerpunk", u"Polsk Punk", u"Beat", u"Christian Gangsta Rap", u"Heavy Metal",
    u"Black Metal", u"Crossover", u"Contemporary Christian", u"Christian Rock", u"Merengue", u"Salsa",
    u"Trash Metal", u"Anime", u"JPop", u"SynthPop", u"Abstract", u"Art Rock",
    u"Baroque", u"Bhangra", u"Big Beat", u"Breakbeat", u"Chillout", u"Downtempo",
    u"Dub", u"EBM", u"Eclectic", u"Electro", u"Electroclash", u"Emo",
    u"Experimental", u"Garage", u"Global", u"IDM", u"Illbient", u"Industro-Goth",
    u"Jam Band", u"Krautrock", u"Leftfield", u"Lounge", u"Math Rock", u"New Romantic",
    u"Nu-Breakz", u"Post-Punk", u"Post-Rock", u"Psytrance", u"Shoegaze", u"Space Rock",
    u"Trop Rock", u"World Music", u"Neoclassical", u"Audiobook", u"Audio Theatre", u"Neue Deutsche Welle",
    u"Podcast", u"Indie Rock", u"G-Funk", u"Dubstep", u"Garage Rock", u"Psybient"};

// A number past the table comes back as digits, so 200 gives "200", which ID3v1GenreIndex turns
// into 200 again. 255 stands for no genre and gives an empty string, which also converts back to
// 255.
std::u16string ID3v1GenreName(uint8_t index) {
  if (index < kID3v1GenreCount) return ID3v1Genres[index];
  if (index == 255) return {};
  return text::FromInt(index);
}

// Unlike ID3v1GenreName, this shows 255 and the numbers past the table alike as "Other", so the
// result is never empty but cannot be converted back to such a number.
std::u16string ID3v1GenreNameOrOther(uint8_t index) {
  return index < kID3v1GenreCount ? ID3v1Genres[index] : std::u16string(u"Other");
}

// Tries the text as a number first and as a name second. The result always fits the single genre
// byte.
int ID3v1GenreIndex(std::u16string_view name) {
  constexpr int kOther = 12;
  // No genre is 255, which every reader shows as none; 12 would show "Other".
  if (name.empty()) return 255;
  std::string ascii;
  // Characters outside ASCII become '?' because a plain narrowing could produce a digit: U+0131
  // would turn into '1'.
  for (char16_t c : name) ascii.push_back(c < 0x80 ? char(c) : '?');
  unsigned value = 0;
  auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  // Only text that is a number to its last character counts: "17" gives 17 and "300" gives 12,
  // while "2 Step" goes on to the name search.
  if (ec == std::errc() && end == ascii.data() + ascii.size()) return value <= 255 ? int(value) : kOther;
  // Digits too large even for unsigned are reported this way, and they end as "Other" just like
  // 300.
  if (ec == std::errc::result_out_of_range) return kOther;
  // Accepts a misspelling of entry 67, which the table spells "Psychedelic".
  if (name == u"Psychadelic") return 67;
  // The comparison is exact, including case: "Rock" gives 17, but "rock" matches no entry and ends
  // as 12.
  for (int i = 0; i < kID3v1GenreCount; ++i)
    if (name == ID3v1Genres[i]) return i;
  return kOther;
}

}  // namespace vocamo::id3
