// The signed-out layout route: a signed-in player goes to "/", everyone else sees the framed page.
import { Navigate, Outlet } from "@tanstack/react-router";
import { AuthLayout } from "@/layouts/AuthLayout";
import { useAuth } from "@/providers/AuthProvider";
import { ScrollBox } from "./ScrollBox";

export function AuthGuard() {
  const { user, loading } = useAuth();
  if (user && !loading) {
    return <Navigate to="/" />;
  }
  return (
    <ScrollBox>
      <AuthLayout>
        <Outlet />
      </AuthLayout>
    </ScrollBox>
  );
}
