// The full-window screen of a deactivated account; its only way on is signing out.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Typography from "@mui/material/Typography";
import { useAuth } from "@/providers/AuthProvider";

export function DeactivatedScreen() {
  const { logout } = useAuth();
  return (
    <Box
      sx={{
        bgcolor: "#000",
        width: "100vw",
        height: "100vh",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      <Typography variant="f1" sx={{ mb: 6 }}>
        This account has been deactivated!
      </Typography>
      <Button variant="outlined" onClick={() => logout().catch((error) => console.error(error))}>
        Logout
      </Button>
    </Box>
  );
}
