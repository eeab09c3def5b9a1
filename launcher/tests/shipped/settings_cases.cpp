/*
 * Builds two tables of settings texts, one whose rows must launch and one whose rows must end in a
 * fatal report. Many rows come in pairs across the tables, with the last accepted value in the
 * first and the next one up in the second, so a changed limit has to be changed in both. Rows hold
 * only input; no expected result is stored beside them.
 */
#include "launcher/tests/shipped/settings_cases.hpp"

namespace quayside::shipped {

namespace {

// The result ends inside [Misc], so text appended to it needs its own section header, and the
// given lines must end with \r\n or that header would run on from the last key.
std::string Misc(const std::string& lines) { return "[Exe]\r\nPath=.\\gta-vc.exe\r\n[Misc]\r\n" + lines; }

}  // namespace

std::vector<SettingsCase> LaunchingSettingsCases() {
    // In the row of values cut to a byte, Cop1=276 is 256 + 20 and Cop2=-236 is 20 - 256, so both
    // have 20 as their low byte; likewise moneyR=300 leaves 44 and Army2=512 leaves 0.
    // Vehicules=255 and Treadables=0xFF fit a byte exactly. The debug row gives -debug along with
    // UseDebugSCM=0, so the switch alone asks for the script; rows without a third value start
    // with no arguments.
    return {
        {"every limit and switch beside its default",
         Misc("Streaming=200\r\nBuildings=12000\r\nDummys=4000\r\nPtrNode=60000\r\nEntryInfoNode=6400\r\nPeds=150\r\n"
              "Vehicules=200\r\nTreadables=250\r\nObjects=900\r\nAudioScriptObj=512\r\nColModel=7000\r\n"
              "HeliHeight=123.5\r\nDisableScrollObj=0\r\nChangeStats=0\r\nChangeAppearance=1\r\n"
              "VisibleWaterOpacity=0.75\r\n")},
        {"every limit and switch at 0, the HUD keys ignored",
         Misc("Streaming=0\r\nBuildings=0\r\nDummys=0\r\nPtrNode=0\r\nEntryInfoNode=0\r\nPeds=0\r\nVehicules=0\r\n"
              "Treadables=0\r\nObjects=0\r\nAudioScriptObj=0\r\nColModel=0\r\nHeliHeight=0\r\nDisableScrollObj=0\r\n"
              "ChangeStats=0\r\nChangeAppearance=0\r\nVisibleWaterOpacity=0.5\r\n[HUD]\r\nmoneyR=1\r\nammoB=2\r\n")},
        {"values cut to a byte, whole words, hexadecimal",
         Misc("Streaming=$FF\r\nBuildings=-1\r\nPtrNode=0x7FFFFFFF\r\nVehicules=255\r\nTreadables=0xFF\r\n"
              "Peds=not a number\r\n") +
             "[Weapons]\r\nCop1=276\r\nCop2=-236\r\nArmy1=$11A\r\nArmy2=512\r\n"
             "[HUD]\r\nmoneyR=300\r\nmoneyG=-1\r\nhealthB=$1FF\r\n"},
        {"every weapon key",
         "[Weapons]\r\nCop1=1\r\nCop2=2\r\nArmy1=30\r\nArmy2=31\r\nEntWeap1=0\r\nEntWeap2=36\r\n"},
        {"every HUD colour key, upper case and blanks",
         "[HUD]\r\nmoneyR=1\r\nmoneyG=2\r\nmoneyB=3\r\nhealthR=4\r\nhealthG=5\r\nhealthB=6\r\nheartR=7\r\nheartG=8\r\n"
         "heartB=9\r\narmorR=10\r\narmorG=11\r\narmorB=12\r\nshieldR=13\r\nshieldG=14\r\nshieldB=15\r\nwstarR=16\r\n"
         "wstarG=17\r\nwstarB=18\r\nwslotR=19\r\nwslotG=20\r\nwslotB=21\r\nzoneR=22\r\nzoneG=23\r\nzoneB=24\r\n"
         "carR=25\r\ncarG=26\r\ncarB=27\r\ntimeR=28\r\ntimeG=29\r\ntimeB=30\r\nammoR=31\r\nammoG=32\r\nammoB=33\r\n"
         "WASTR=34\r\n  wastG =  35 \r\nwastB=36\r\nwblinkR=37\r\nwblinkG=38\r\nwblinkB=39\r\n"},
        {"wave paths, sound and cutscene names, the finale",
         "[WavePath]\r\n0=AUDIO\\GTA3.WAV\r\n1223=audio\\last.wav\r\n0x10=audio\\exactly24characters.wav\r\n"
         "[WaveTable]\r\n0=NEW\r\n1120=LAST\r\n$20=SHORT\r\n[Cutscenes]\r\n0=CUT0\r\n73=LASTCUT\r\nfin=FINAL\r\n"
         "Intro=skipped\r\n"},
        {"handling identifiers",
         "[CarHandling]\r\nLANCER=MYCAR\r\ncab=TAXI\r\nNOSUCHCAR=NOTHING\r\nSABRETURBO=ABCDEFGHIJKLM\r\n"},
        {"Russian text and fonts", "[Exe]\r\nLangRus=1\r\n"},
        {"Russian without the appearance", "[Exe]\r\nLangRus=1\r\n[Misc]\r\nChangeAppearance=0\r\n"},
        {"debug script by the switch", "[Debug]\r\nUseDebugSCM=0\r\n", "-debug"},
        {"debug script by its key", "[Debug]\r\nUseDebugSCM=1\r\n"},
        {"another user folder", Misc("UserPath=\\My Files\r\n")},
        {"ShowConfig removed, everything else kept",
         "; a comment\r\n[Exe]\r\nPath=.\\gta-vc.exe\r\nShowConfig=0\r\nLangRus=0\r\n[Misc]\r\nPeds=141\r\n"
         "a line without equals\r\n[Custom]\r\nAnything=kept\r\n"},
        {"parameters passed on to the game", "[Exe]\r\nParams=  -window  -nomovie \r\n"},
        {"warnings: a user folder and wave paths that do not fit",
         Misc("UserPath=\\A folder name far too long for its slot in the game\r\n") +
             "[WavePath]\r\n5=audio\\a path longer than twenty-four.wav\r\n1224=audio\\beyond.wav\r\n7=ok.wav\r\n"},
    };
}

std::vector<std::pair<SettingsCase, standin::Variant>> FatalSettingsCases() {
    using V = standin::Variant;
    // These rows sit just past what launches above: Streaming 256 after $FF, sound name 1121 after
    // 1120, cutscene 74 after 73, a handling identifier of 14 letters after one of 13. Wave paths
    // differ: key 1224 only warns, while a key of letters is fatal. Two rows put a valid Peds=150
    // ahead of the bad value, so the failure does not come from the first key. Together the rows
    // use all five releases.
    return {
        {{"vehicules beyond a byte", Misc("Peds=150\r\nVehicules=300\r\n")}, V::US10},
        {{"treadables beyond a byte", Misc("Treadables=256\r\n")}, V::US11},
        {{"negative vehicules", Misc("Vehicules=-1\r\n")}, V::AUS10},
        {{"streaming beyond a byte", Misc("Streaming=256\r\n")}, V::GER10},
        {{"a handling identifier too long", "[CarHandling]\r\nCOMET=ABCDEFGHIJKLMN\r\n"}, V::GER11},
        {{"a sound name too long", "[WaveTable]\r\n2=ABCDEFGHIJKLMNOPQ\r\n"}, V::US10},
        {{"a sound name beyond the table", "[WaveTable]\r\n1121=X\r\n"}, V::US11},
        {{"a cutscene name beyond the table", "[Cutscenes]\r\n74=X\r\n"}, V::AUS10},
        {{"a finale name too long", "[Cutscenes]\r\nFIN=ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n"}, V::GER10},
        {{"a wave path key of letters after other steps", Misc("Peds=150\r\n") + "[WavePath]\r\nabc=x.wav\r\n"},
         V::GER11},
        {{"a sound name key of letters", "[WaveTable]\r\nx=ab\r\n"}, V::US10},
    };
}

}  // namespace quayside::shipped
