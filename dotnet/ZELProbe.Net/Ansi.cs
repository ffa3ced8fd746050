using System;
using System.Text;

namespace ZELProbe
{
    // Windows-1252, the library's 8-bit texts (units hold 0xB2, the superscript
    // two). Written out here because netstandard2.0 runtimes other than the
    // .NET Framework offer no code page 1252 without an extra package.
    internal static class Ansi
    {
        // 0x80 to 0x9F; '\uFFFD' where the code page has no character.
        private const string High =
            "\u20AC\uFFFD\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\uFFFD\u017D\uFFFD" +
            "\uFFFD\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\uFFFD\u017E\u0178";

        // The text up to the first zero byte.
        public static string Decode(byte[] bytes)
        {
            var text = new StringBuilder(bytes.Length);
            foreach (byte b in bytes)
            {
                if (b == 0)
                    break;
                text.Append(b >= 0x80 && b < 0xA0 ? High[b - 0x80] : (char)b);
            }
            return text.ToString();
        }

        // The text as zero-terminated bytes. A character the code page lacks
        // is refused rather than sent as something else.
        public static byte[] Encode(string text, string what)
        {
            if (text == null)
                throw new ArgumentNullException(what);
            var bytes = new byte[text.Length + 1];
            for (int i = 0; i < text.Length; i++)
            {
                char c = text[i];
                if (c == 0)
                    throw new ArgumentException("a zero character would cut the text short", what);
                int b = c < 0x80 || (c >= 0xA0 && c <= 0xFF) ? c : High.IndexOf(c) + 0x80;
                if (b < 0x80 && c >= 0x80 || c == '\uFFFD')
                    throw new ArgumentException(
                        string.Format("U+{0:X4} cannot be written in Windows-1252, the library's texts", (int)c), what);
                bytes[i] = (byte)b;
            }
            return bytes;
        }
    }
}
