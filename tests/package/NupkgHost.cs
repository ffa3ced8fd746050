// A console host compiled against the assembly of the unpacked nupkg alone:
// the simulated probe through the package's public API.
using System;
using System.Threading;

static class NupkgHost
{
    static int Main()
    {
        using (var probe = new ZELProbe.Probe())
        {
            ZELProbe.Reading r = probe.Read();
            Console.WriteLine($"{r.X} {r.Y} {r.Z} {r.Combined} {r.Units}");
            Console.WriteLine("model " + probe.Model + ", library " + ZELProbe.Library.Version());
            Console.WriteLine("async " + probe.ReadAsync(CancellationToken.None).Result);
            try
            {
                probe.Zero();
            }
            catch (ZELProbe.NotAvailableException e)
            {
                Console.WriteLine("zero refused: " + e.Code + " " + e.Text.Trim());
            }
        }
        return 0;
    }
}
