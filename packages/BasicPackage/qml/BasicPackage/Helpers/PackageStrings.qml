import Lumivane.Tools

// The program's own monitors use the shared texts as they are.
PackageStringsBase {
}
