/*
 * Looks up toneless pinyin syllables and builds their four toned spellings. The tables are built
 * together on first use and only read afterwards. A request runs down a chain: getPinYinAllTune
 * asks getPinYin, which strips the tone marks with getPinYinNoSymbol and searches the group of the
 * first letter; the tone position found there tells where the marked vowel goes. An unknown
 * syllable comes back as nothing from both lookups.
 */
#include "src/common/resources/mgr_pinyin.h"

#include <sstream>

namespace bm::mgr_pinyin {
namespace {

// Adjacent literals join into one string, so a row that continues needs the blank at the end of
// its first part; without it "chua" and "chuai" would merge into one false syllable.
constexpr std::string_view kSyllables[] = {
    "a ai an ang ao",
    "ba bai ban bang bao bei ben beng bi bian biao bie bin bing bo bu",
    "ca cai can cang cao ce cen ceng cha chai chan chang chao che chen cheng chi chong chou chu chua "
    "chuai chuan chuang chui chun chuo ci cong cou cu cuan cui cun cuo",
    "da dai dan dang dao de dei den deng di dia dian diao die ding diu dong dou du duan dui dun duo",
    "e ei en eng er",
    "fa fan fang fei fen feng fo fou fu",
    "ga gai gan gang gao ge gei gen geng gong gou gu gua guai guan guang gui gun guo",
    "ha hai han hang hao he hei hen heng hong hou hu hua huai huan huang hui hun huo",
    "ji jia jian jiang jiao jie jin jing jiong jiu ju juan jue jun",
    "ka kai kan kang kao ke ken keng kong kou ku kua kuai kuan kuang kui kun kuo",
    "la lai lan lang lao le lei leng li lia lian liang liao lie lin ling liu lo long lou lu luan lun luo "
    "lv lve",
    "ma mai man mang mao me mei men meng mi mian miao mie min ming miu mo mou mu",
    "na nai nan nang nao ne nei nen neng ni nian niang niao nie nin ning niu nong nou nu nuan nun nuo "
    "nv nve",
    "o ou",
    "pa pai pan pang pao pei pen peng pi pian piao pie pin ping po pou pu",
    "qi qia qian qiang qiao qie qin qing qiong qiu qu quan que qun",
    "ran rang rao re ren reng ri rong rou ru ruan rui run ruo",
    "sa sai san sang sao se sen seng sha shai shan shang shao she shen sheng shi shou shu shua shuai "
    "shuan shuang shui shun shuo si song sou su suan sui sun suo",
    "ta tai tan tang tao te teng ti tian tiao tie ting tong tou tu tuan tui tun tuo",
    "wa wai wan wang wei wen weng wo wu",
    "xi xia xian xiang xiao xie xin xing xiong xiu xu xuan xue xun",
    "ya yan yang yao ye yi yin ying yo yong you yu yuan yue yun",
    "za zai zan zang zao ze zei zen zeng zha zhai zhan zhang zhao zhe zhei zhen zheng zhi zhong zhou "
    "zhu zhua zhuai zhuan zhuang zhui zhun zhuo zi zong zou zu zuan zui zun zuo",
};

// Standard placement: a, else e, else the o of ou, else the last vowel.
int tunePositionOf(std::string_view s) {
    // The order of the tests decides: "xue" stops at its e and gives 3, "gou" gives 2 through ou,
    // and "gui" and "liu" fall through to the last vowel, 3. The table's letters are ASCII, so
    // byte and letter positions agree; 0 means no vowel.
    if (auto p = s.find('a'); p != std::string_view::npos) return int(p) + 1;
    if (auto p = s.find('e'); p != std::string_view::npos) return int(p) + 1;
    if (auto p = s.find("ou"); p != std::string_view::npos) return int(p) + 1;
    auto p = s.find_last_of("iouv");
    return p == std::string_view::npos ? 0 : int(p) + 1;
}

struct Tables {
    std::map<char, std::vector<std::string>> pinyin;
    std::map<char, std::vector<int>> tune;
    std::map<char, std::array<std::string, 4>> tunes{
        {'a', {"ā", "á", "ǎ", "à"}}, {'e', {"ē", "é", "ě", "è"}}, {'i', {"ī", "í", "ǐ", "ì"}},
        {'o', {"ō", "ó", "ǒ", "ò"}}, {'u', {"ū", "ú", "ǔ", "ù"}}, {'v', {"ǖ", "ǘ", "ǚ", "ǜ"}},
    };
    Tables() {
        // Both maps are filled in the same pass, so index i of a group in tune belongs to the
        // syllable at i in pinyin. getPinYin relies on this.
        for (auto line : kSyllables) {
            std::istringstream in{std::string(line)};
            std::string s;
            while (in >> s) {
                pinyin[s[0]].push_back(s);
                tune[s[0]].push_back(tunePositionOf(s));
            }
        }
    }
};

const Tables& tables() {
    // Built on the first call, exactly once even with several threads; the references the
    // accessors return stay valid until the program ends.
    static const Tables t;
    return t;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (auto p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

} // namespace

const std::map<char, std::vector<std::string>>& PINYIN() {
    return tables().pinyin;
}
const std::map<char, std::vector<int>>& PINYIN_TUNE() {
    return tables().tune;
}
const std::map<char, std::array<std::string, 4>>& TUNES() {
    return tables().tunes;
}

// Tries all 24 marked forms. "lǜ" becomes "lv", because the marked forms of ü are kept under v,
// the spelling the syllable table uses.
std::string getPinYinNoSymbol(std::string_view syllable) {
    std::string out(syllable);
    for (const auto& [vowel, forms] : TUNES())
        for (const auto& f : forms)
            replaceAll(out, f, std::string_view(&vowel, 1));
    return out;
}

std::optional<PinYin> getPinYin(std::string_view syllable) {
    std::string plain = getPinYinNoSymbol(syllable);
    // The first letter selects the group, so the text must not be empty. Case is not folded: "Hao"
    // finds no group.
    if (plain.empty()) return std::nullopt;
    const auto& groups = PINYIN();
    auto g = groups.find(plain[0]);
    if (g == groups.end()) return std::nullopt;
    const auto& list = g->second;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == plain) return PinYin{plain, PINYIN_TUNE().at(plain[0])[i]};
    return std::nullopt;
}

std::optional<std::array<std::string, 4>> getPinYinAllTune(std::string_view syllable) {
    auto py = getPinYin(syllable);
    if (!py) return std::nullopt;
    const std::string& s = py->pinyin;
    auto pos = std::size_t(py->tunePosition - 1);
    // Position 0 would have wrapped pos to a huge number, so it is turned away before pos serves
    // as an index.
    if (py->tunePosition < 1 || pos >= s.size()) return std::nullopt;
    auto forms = TUNES().find(s[pos]);
    if (forms == TUNES().end()) return std::nullopt;
    std::array<std::string, 4> out;
    for (int t = 0; t < 4; ++t) {
        // For "hǎo" pos is 1, and "h" and "o" around the four forms of a give hāo, háo, hǎo, hào.
        // The split comes before v turns into ü, because ü takes two bytes in UTF-8 and would
        // shift pos.
        std::string head = s.substr(0, pos), tail = s.substr(pos + 1);
        // The dictionary writes the untoned ü as ü (lüè, nüè), never as v.
        replaceAll(head, "v", "ü");
        replaceAll(tail, "v", "ü");
        out[std::size_t(t)] = head + forms->second[std::size_t(t)] + tail;
    }
    return out;
}

} // namespace bm::mgr_pinyin
