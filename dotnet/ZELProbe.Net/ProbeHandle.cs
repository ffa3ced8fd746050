using System;
using System.Runtime.InteropServices;

namespace ZELProbe
{
    // A pointer-sized name the library hands out, 0 for none.
    internal abstract class LibraryHandle : SafeHandle
    {
        protected LibraryHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }
    }

    // A probe of the library. The runtime holds a reference across every call
    // that takes it, so a probe is never removed while another thread is
    // inside the library with its handle; the last release removes it, from
    // Dispose or, for a probe its host forgot, from the finalizer.
    internal sealed class ProbeHandle : LibraryHandle
    {
        // Waits for a running operation to end, as ZEL_RemoveProbe does.
        protected override bool ReleaseHandle()
        {
            return Native.ZEL_RemoveProbe(handle) == 0;
        }
    }

    // An assessment of the library, destroyed by its last release as a probe
    // is removed by ProbeHandle's.
    internal sealed class ExposureHandle : LibraryHandle
    {
        protected override bool ReleaseHandle()
        {
            return Native.ZELX_ExposureDestroy(handle) == 0;
        }
    }
}
