// SPDX-License-Identifier: GPL-3.0-or-later
// Digests against published test values, our own code against the libraries, chunked feeding.
#include "frmDiff/HashDigests.h"
#include "frmDiff/HavalHash.h"
#include "frmDiff/SapphireHash.h"
#include "frmDiff/WhirlpoolHash.h"

#include <QRandomGenerator>
#include <QtTest>

#include <mhash.h>
#include <rhash.h>

using namespace qb;

// Holds the hash code to several references: published values, the mhash and rhash libraries, and
// the digest of the same data fed whole. Some tests go through hashHex and createHashDigest, which
// choose by THashAlgo; others drive HavalHash, WhirlpoolHash and SapphireCipher directly.
// Generated input is the same on every run, so a failure can be repeated. The declaration here
// lets THashAlgo be a column of the data tables, and it must stand outside any namespace and
// before its first use there.
Q_DECLARE_METATYPE(qb::THashAlgo)

namespace {
const QByteArray fox = "The quick brown fox jumps over the lazy dog";

// Turns raw digest bytes into upper-case digits, two a byte, so {0x0A, 0xFF} becomes "0AFF". The
// library tests pass both sides through it, so that a mismatch prints as readable text.
QString hex(const std::vector<std::uint8_t> &v)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size())).toHex().toUpper());
}

// The fixed seed gives the same bytes on every run, and a shorter result is the beginning of a
// longer one: noise(64) equals the first 64 bytes of noise(5000). The buffer may start
// uninitialized because the loop sets each byte.
QByteArray noise(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(4711);
    for (auto &c : data)
        c = char(gen.bounded(256));
    return data;
}
} // namespace

class tst_HashDigests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls a slot ending in "_data" before the test of that name, then runs the test once
    // for each row it added.
    void publishedVectors_data();
    void publishedVectors();
    void chunkedFeedingMatchesWhole();
    void ownHavalMatchesLibraryForThreePasses_data();
    void ownHavalMatchesLibraryForThreePasses();
    void ownWhirlpoolFinalMatchesLibrary();
    void sapphireCipherRoundTripsAndHashIsStable();
    void everyAlgorithmIsAvailable();
};

void tst_HashDigests::publishedVectors_data()
{
    QTest::addColumn<THashAlgo>("algo");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    const QByteArray digits = "123456789";
    struct Row { const char *tag; THashAlgo algo; QByteArray input; const char *digest; };
    // The HAVAL tags give bits and passes: 128 and 160 bits stand with 3 passes, 192 and 224 with
    // 4, 256 with 5. Whirlpool is the older revision, tagged "whirlpool-t", and Whirlpool1 the
    // final one, so their expected values must not be swapped. Empty inputs check the result when
    // no data arrives: 1D0F for CRC16 but 00000000 for CRC32. Where a digest is written as two
    // literals, the compiler joins them.
    const Row rows[] = {
        {"crc16 digits", THashAlgo::CRC16, digits, "E5CC"},
        {"crc16 empty", THashAlgo::CRC16, "", "1D0F"},
        {"crc32 digits", THashAlgo::CRC32, digits, "CBF43926"},
        {"crc32 empty", THashAlgo::CRC32, "", "00000000"},
        {"haval128/3 empty", THashAlgo::Haval128, "", "C68F39913F901F3DDF44C707357A7D70"},
        {"haval160/3 a", THashAlgo::Haval160, "a", "4DA08F514A7275DBC4CECE4A347385983983A830"},
        {"haval192/4 HAVAL", THashAlgo::Haval192, "HAVAL", "0C1396D7772689C46773F3DAACA4EFA982ADBFB2F1467EEA"},
        {"haval224/4 digits", THashAlgo::Haval224, "0123456789",
         "BEBD7816F09BAEECF8903B1B9BC672D9FA428E462BA699F814841529"},
        {"haval256/5 a-z", THashAlgo::Haval256, "abcdefghijklmnopqrstuvwxyz",
         "C9C7D8AFA159FD9E965CB83FF5EE6F58AEDA352C0EFF005548153A61551C38EE"},
        {"haval256/5 alnum", THashAlgo::Haval256,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "B45CB6E62F2B1320E4F8F1B0B273D45ADD47C321FD23999DCF403AC37636D963"},
        {"md2 empty", THashAlgo::MD2, "", "8350E5A3E24C153DF2275C9F80692773"},
        {"md2 abc", THashAlgo::MD2, "abc", "DA853B0D3F88D99B30283A69E6DED6BB"},
        {"md4 empty", THashAlgo::MD4, "", "31D6CFE0D16AE931B73C59D7E0C089C0"},
        {"md4 abc", THashAlgo::MD4, "abc", "A448017AAF21D8525FC10AE87AA6729D"},
        {"md5 empty", THashAlgo::MD5, "", "D41D8CD98F00B204E9800998ECF8427E"},
        {"md5 abc", THashAlgo::MD5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"panama empty", THashAlgo::Panama, "", "AA0CC954D757D7AC7779CA3342334CA471ABD47D5952AC91ED837ECD5B16922B"},
        {"panama fox", THashAlgo::Panama, fox, "5F5CA355B90AC622B0AA7E654EF5F27E9E75111415B48B8AFE3ADD1C6B89CBA1"},
        {"ripemd128 empty", THashAlgo::RipeMD128, "", "CDF26213A150DC3ECB610F18F6B38B46"},
        {"ripemd128 abc", THashAlgo::RipeMD128, "abc", "C14A12199C66E4BA84636B0F69144C77"},
        {"ripemd160 empty", THashAlgo::RipeMD160, "", "9C1185A5C5E9FC54612808977EE8F548B2258D31"},
        {"ripemd160 abc", THashAlgo::RipeMD160, "abc", "8EB208F7E05D987A9B044A8E98C6B087F15A0BFC"},
        {"ripemd256 empty", THashAlgo::RipeMD256, "", "02BA4C4E5F8ECD1877FC52D64D30E37A2D9774FB1E5D026380AE0168E3C5522D"},
        {"ripemd256 abc", THashAlgo::RipeMD256, "abc", "AFBD6E228B9D8CBBCEF5CA2D03E6DBA10AC0BC7DCBE4680E1E42D2E975459B65"},
        {"ripemd320 empty", THashAlgo::RipeMD320, "",
         "22D65D5661536CDC75C1FDF5C6DE7B41B9F27325EBC61E8557177D705A0EC880151C3A32A00899B8"},
        {"ripemd320 abc", THashAlgo::RipeMD320, "abc",
         "DE4C01B3054F8930A79D09AE738E92301E5A17085BEFFDC1B8D116713E74F82FA942D64CDBC4682D"},
        {"sha1 empty", THashAlgo::SHA1, "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"sha1 abc", THashAlgo::SHA1, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"sha256 abc", THashAlgo::SHA256, "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"sha384 abc", THashAlgo::SHA384, "abc",
         "CB00753F45A35E8BB5A03D699AC65007272C32AB0EDED1631A8B605A43FF5BED8086072BA1E7CC2358BAECA134C825A7"},
        {"sha512 abc", THashAlgo::SHA512, "abc",
         "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
         "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F"},
        {"snefru128 empty", THashAlgo::Snefru128, "", "8617F366566A011837F4FB4BA5BEDEA2"},
        {"snefru256 empty", THashAlgo::Snefru256, "", "8617F366566A011837F4FB4BA5BEDEA2B892F3ED8B894023D16AE344B2BE5881"},
        {"square empty", THashAlgo::Square, "", "417B878EAF7D8CA82414E6E4C4A95149"},
        {"square abc", THashAlgo::Square, "abc", "931B73D1A404F6F18880068056F6FC12"},
        {"tiger empty", THashAlgo::Tiger, "", "3293AC630C13F0245F92BBB1766E16167A4E58492DDE73F3"},
        {"tiger abc", THashAlgo::Tiger, "abc", "2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93"},
        {"whirlpool-t empty", THashAlgo::Whirlpool, "",
         "470F0409ABAA446E49667D4EBE12A14387CEDBD10DD17B8243CAD550A089DC0F"
         "EEA7AA40F6C2AAAB71C6EBD076E43C7CFCA0AD32567897DCB5969861049A0F5A"},
        {"whirlpool-t fox", THashAlgo::Whirlpool, fox,
         "3CCF8252D8BBB258460D9AA999C06EE38E67CB546CFFCF48E91F700F6FC7C183"
         "AC8CC3D3096DD30A35B01F4620A1E3A20D79CD5168544D9E1B7CDF49970E87F1"},
        {"whirlpool empty", THashAlgo::Whirlpool1, "",
         "19FA61D75522A4669B44E39C1D2E1726C530232130D407F89AFEE0964997F7A7"
         "3E83BE698B288FEBCF88E3E03C4F0757EA8964E59B63D93708B138CC42A66EB3"},
        {"whirlpool fox", THashAlgo::Whirlpool1, fox,
         "B97DE512E91E3828B40D2B0FDCE9CEB3C4A71F9BEA8D88E75C4FA854DF36725F"
         "D2B52EB6544EDCACD6F8BEDDFEA403CB55AE31F03AD62A5EF54E42EE82C3FB35"},
    };
    for (const Row &r : rows)
        QTest::newRow(r.tag) << r.algo << r.input << QString::fromLatin1(r.digest);
}

void tst_HashDigests::publishedVectors()
{
    QFETCH(THashAlgo, algo);
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    // The comparison is by text, so hashHex must give upper-case digits and keep leading zeros, as
    // in 00000000 for the CRC32 of nothing.
    QCOMPARE(hashHex(algo, input), expected);
}

// Feeding 100,003 bytes in uneven pieces (block boundaries crossed every way) gives the digest
// of the whole buffer, for every algorithm.
void tst_HashDigests::chunkedFeedingMatchesWhole()
{
    const QByteArray data = noise(100003);
    // For a block of 64 bytes, the 1 opens a block, 63 fills it exactly, 64 hands over a whole one
    // and 65 leaves one byte over. The pieces from 127 to 129 do the like around 128, and 8192
    // brings many blocks at once.
    const int pieces[] = {1, 63, 64, 65, 127, 128, 129, 8192, 3};
    for (const HashAlgoInfo &info : hashAlgorithms()) {
        // An algorithm without a digest object is passed over here; everyAlgorithmIsAvailable
        // fails for it instead.
        auto digest = createHashDigest(info.algo);
        if (!digest)
            continue;
        qsizetype pos = 0;
        for (int i = 0; pos < data.size(); ++i) {
            // The 9 is the number of pieces and must change with the list. One round is 8772
            // bytes, so after eleven rounds 3511 are left, and min cuts the last 8192 down to the
            // 2934 that remain.
            const qsizetype n = std::min<qsizetype>(pieces[i % 9], data.size() - pos);
            digest->update(reinterpret_cast<const std::uint8_t *>(data.constData() + pos), std::size_t(n));
            pos += n;
        }
        // The digest object has seen the data in pieces, while hashHex gets the whole buffer at
        // once.
        QCOMPARE(digest->finalHex(), hashHex(info.algo, data));
    }
}

void tst_HashDigests::ownHavalMatchesLibraryForThreePasses_data()
{
    QTest::addColumn<int>("bits");
    // The library's identifiers travel as int, which needs no metatype of its own, and are cast
    // back to hashid in the test.
    QTest::addColumn<int>("mhashId");
    QTest::newRow("128") << 128 << int(MHASH_HAVAL128);
    QTest::newRow("160") << 160 << int(MHASH_HAVAL160);
    QTest::newRow("192") << 192 << int(MHASH_HAVAL192);
    QTest::newRow("224") << 224 << int(MHASH_HAVAL224);
    QTest::newRow("256") << 256 << int(MHASH_HAVAL256);
}

// Our HAVAL shares its rounds, padding and output folding with the 3-pass library version:
// checking it there for every length over many blocks backs the 4- and 5-pass vectors above.
void tst_HashDigests::ownHavalMatchesLibraryForThreePasses()
{
    QFETCH(int, bits);
    QFETCH(int, mhashId);
    // HAVAL fills blocks of 128 bytes and keeps the last 10 for its parameters and the message
    // length. Padding takes at least one byte, so 117 bytes still fit in one block while 118 need
    // a second; 245 and 246 repeat this after a full block. 0 is padding alone, and 5000 is 39
    // blocks and 8 bytes.
    for (int size : {0, 117, 118, 128, 245, 246, 5000}) {
        const QByteArray data = noise(size);
        // The first argument is the number of passes. It has to be 3 here, as that is what the
        // library computes.
        HavalHash own(3, bits);
        own.update(reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(size));
        MHASH lib = mhash_init(hashid(mhashId));
        mhash(lib, data.constData(), mutils_word32(size));
        // Despite its name, mhash_get_block_size gives the length of the digest, which is the room
        // that mhash_deinit needs.
        std::vector<std::uint8_t> expected(mhash_get_block_size(hashid(mhashId)));
        // Finishes the hash, writes the digest and frees the handle, so lib must not be used
        // afterwards.
        mhash_deinit(lib, expected.data());
        QCOMPARE(hex(own.final()), hex(expected));
    }
}

// The 2001 revision differs from the final version only in its matrix: our code with the final
// matrix must agree with the library on lengths around the padding boundary.
void tst_HashDigests::ownWhirlpoolFinalMatchesLibrary()
{
    // Has to run before other calls into rhash.
    rhash_library_init();
    // Whirlpool fills blocks of 64 bytes and keeps the last 32 for the message length. With one
    // byte of padding at least, 31 bytes fit in one block while 32 and 33 need a second. 1000 is
    // 15 blocks and 40 bytes, so its length also goes into a further block.
    for (int size : {0, 31, 32, 33, 64, 1000}) {
        const QByteArray data = noise(size);
        WhirlpoolHash own(WhirlpoolHash::Version::Final);
        own.update(reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(size));
        // rhash_msg writes the raw digest, 64 bytes for Whirlpool, and is not told the buffer's
        // size.
        std::vector<std::uint8_t> expected(64);
        rhash_msg(RHASH_WHIRLPOOL, data.constData(), std::size_t(size), expected.data());
        QCOMPARE(hex(own.final()), hex(expected));
    }
}

// No published vector pins Sapphire II down: the cipher must give back what it enciphered under
// keys of every length (a one-byte key and long ones take other paths through the key
// schedule), and the hash must keep the digests it gave when it was written.
void tst_HashDigests::sapphireCipherRoundTripsAndHashIsStable()
{
    const QByteArray text = noise(5000);
    for (int keySize : {1, 2, 8, 64, 255}) {
        const QByteArray key = noise(keySize);
        const auto *k = reinterpret_cast<const std::uint8_t *>(key.constData());
        // Two objects, because the cipher's state moves on with each byte. Decryption must start
        // from the same key and take the bytes in the same order.
        SapphireCipher enc(k, std::size_t(keySize)), dec(k, std::size_t(keySize));
        QByteArray cipher, back;
        for (char c : text)
            cipher += char(enc.encrypt(std::uint8_t(c)));
        // as_const keeps the loop from detaching the QByteArray, which a range-for over a
        // non-const one may do.
        for (char c : std::as_const(cipher))
            back += char(dec.decrypt(std::uint8_t(c)));
        // A cipher that passed its input through unchanged would also survive the round trip; this
        // check rules that out.
        QVERIFY(cipher != text);
        QCOMPARE(back, text);
    }
    // These digests come from this code and not from a publication: they show that the output has
    // changed, not which output is right. Each is 128 digits, or 64 bytes.
    QCOMPARE(hashHex(THashAlgo::Sapphire, ""),
             QString("C1E0DF6CE706A32FB7B25B7AC55F436AD29C9FE54B096F54A2A128BB08C9651F"
                     "34606520FA7A5AD780E1D9C176234650AD6AF1A70D871D7D63D09AF96692775A"));
    QCOMPARE(hashHex(THashAlgo::Sapphire, "abc"),
             QString("4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1F32"
                     "7C766773FC59830B99A4A34EA2FB8A373AC206D593D97EBC7B58324ED0B7F649"));
    // One bit changed anywhere changes the whole digest.
    QByteArray flipped = text;
    // Flips the lowest bit of a byte in the middle of the 5000. The check asks only that the two
    // digests are not equal.
    flipped[2500] = char(flipped[2500] ^ 1);
    QVERIFY(hashHex(THashAlgo::Sapphire, flipped) != hashHex(THashAlgo::Sapphire, text));
}

void tst_HashDigests::everyAlgorithmIsAvailable()
{
    // The count is fixed, so adding or removing an algorithm means changing it here too.
    QCOMPARE(int(hashAlgorithms().size()), 26);
    // The index found by display name must equal the enum's value, so the list and THashAlgo have
    // to keep the same order. An unknown name gives -1.
    QCOMPARE(hashAlgoIndexOf("SHA (256)"), int(THashAlgo::SHA256));
    QCOMPARE(hashAlgoIndexOf("nope"), -1);
    for (const HashAlgoInfo &info : hashAlgorithms()) {
        QString reason;
        // An available algorithm leaves the reason empty. The display name is the failure message,
        // as the loop would otherwise not tell which algorithm failed.
        QVERIFY2(isHashAlgoAvailable(info.algo, &reason), info.displayName);
        QVERIFY(reason.isEmpty());
        QVERIFY(createHashDigest(info.algo));
    }
}

QTEST_GUILESS_MAIN(tst_HashDigests)
#include "tst_HashDigests.moc"
