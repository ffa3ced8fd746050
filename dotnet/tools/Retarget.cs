// Rebinds an assembly compiled against the .NET Framework reference
// assemblies to netstandard 2.0: every type it uses must be one that
// netstandard.dll 2.0 carries (the facade lists them as forwarders), and then
// the assembly references netstandard alone, as one compiled against the
// netstandard reference assembly would.
//   mono retarget.exe IN.dll NETSTANDARD_FACADE.dll OUT.dll
using System;
using System.Collections.Generic;
using System.Linq;
using Mono.Cecil;

static class Retarget
{
    static int Main(string[] args)
    {
        if (args.Length != 3)
        {
            Console.Error.WriteLine("usage: retarget IN.dll NETSTANDARD.dll OUT.dll");
            return 2;
        }
        ModuleDefinition facade = ModuleDefinition.ReadModule(args[1]);
        AssemblyNameDefinition standard = facade.Assembly.Name;
        if (standard.Name != "netstandard" || standard.Version != new Version(2, 0, 0, 0))
        {
            Console.Error.WriteLine("retarget: {0} is not netstandard 2.0.0.0", args[1]);
            return 1;
        }
        var carried = new HashSet<string>(facade.ExportedTypes.Select(t => t.FullName));
        var target = new AssemblyNameReference(standard.Name, standard.Version) { PublicKeyToken = standard.PublicKeyToken };

        ModuleDefinition module = ModuleDefinition.ReadModule(args[0]);
        var missing = new SortedSet<string>();
        foreach (TypeReference reference in module.GetTypeReferences())
        {
            TypeReference outer = reference;
            while (outer.DeclaringType != null)
                outer = outer.DeclaringType;
            if (!(outer.Scope is AssemblyNameReference))
                continue;
            if (carried.Contains(outer.FullName))
                outer.Scope = target;
            else
                missing.Add(outer.FullName + " (" + outer.Scope.Name + ")");
        }
        if (missing.Count > 0)
        {
            Console.Error.WriteLine("retarget: not in netstandard 2.0: " + string.Join(", ", missing));
            return 1;
        }
        module.AssemblyReferences.Clear();
        module.AssemblyReferences.Add(target);
        module.Write(args[2]);
        return 0;
    }
}
